// The copy of the ditto stand-in: a file or a whole folder with modes, dates,
// extended attributes (so resource forks and Finder attributes travel) and
// symbolic links as links (only those that lead inside the copied tree; any
// other is left out); as root the owners too. Folders are merged into
// an existing destination folder, files replace existing files.
#pragma once

#include <string>
#include <vector>

namespace ditto {

struct CopyOptions {
  bool attributes = true;  // --rsrc (default) / --norsrc
};

// False with one line per problem in errors; the copy goes on past a failed
// item, as the original tool does.
bool copyItem(const std::string& source, const std::string& destination, const CopyOptions& options,
              std::vector<std::string>& errors);

}  // namespace ditto
