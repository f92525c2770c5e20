// The size of an install destination as the progress tick measures it ten
// times a second: the logical sizes of the data and resource forks of every
// file below a logical path, symbolic links neither counted nor followed, a
// missing path 0. The walk keeps one path buffer and one open folder per
// level, so measuring a folder of 100,000 files allocates nothing per file.
#pragma once

#include <cstdint>
#include <string>

namespace ostrand {

uint64_t destinationSize(const std::string& logicalPath);

// The same walk on a real path.
uint64_t destinationSizeOfRealPath(const std::string& realPath);

}  // namespace ostrand
