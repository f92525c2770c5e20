// The one atom walker of the movie reader. Every container is walked the same
// way: a size at least the header, the 64-bit (size 1) and to-the-end (size 0)
// rules, a child never past its parent, and errors that name the atom, the
// size it claimed and what its parent had left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"
#include "platform/movie/ByteCursor.h"

namespace platform::movie {

struct Atom {
  uint32_t type = 0;
  uint64_t offset = 0;  // of the header, from the start of the walked buffer's origin
  uint64_t size = 0;    // header included
  uint32_t headerSize = 8;
  ByteSpan body;  // the payload; empty for atoms walked in a file without loading
};

// The children of a container whose payload is `data`; `origin` is the
// offset of data[0] in the file, `parent` names the container in errors.
// A trailing run of fewer than 8 bytes (the zero terminator some writers put
// at the end of user data) is tolerated.
Result<std::vector<Atom>> childAtoms(ByteSpan data, uint64_t origin, std::string_view parent);

// The first child of a given type, or nullptr.
const Atom* findAtom(const std::vector<Atom>& atoms, uint32_t type);

// Random access to the bytes of a movie: a file read with pread, or memory.
// Reads are bounded by the source's size and safe from several threads.
class DataSource {
 public:
  virtual ~DataSource() = default;
  virtual uint64_t size() const = 0;
  virtual Result<Bytes> read(uint64_t offset, size_t count) const = 0;
};

Result<std::shared_ptr<DataSource>> openFileSource(const std::string& path);
std::shared_ptr<DataSource> memorySource(Bytes bytes);

// The top-level atoms of a source, read header by header without loading
// their payloads.
Result<std::vector<Atom>> topLevelAtoms(const DataSource& source);

}  // namespace platform::movie
