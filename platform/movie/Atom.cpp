/*
 * Splits movie data into atoms and supplies the bytes they are read from. Both walkers, one over a
 * loaded buffer and one over a DataSource, go through the same header reader, which accepts a size
 * only between the header's own length and what is left of the region. That rule lets the walkers
 * add the size to their position without wrapping or standing still. The sources check each read
 * against a length fixed when they are created.
 */
#include "platform/movie/Atom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/UniqueFd.h"
#include "platform/movie/Message.h"

namespace platform::movie {

// One byte outside 0x20 to 0x7e turns the whole code into hex: 0x6D6F6F76 gives 'moov', while
// 0xA96E616D is shown as 0xA96E616D.
std::string fourccText(uint32_t code) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned char c = static_cast<unsigned char>(code >> shift);
    if (c < 0x20 || c > 0x7e) return message("0x%08X", code);
    out.push_back(static_cast<char>(c));
  }
  return "'" + out + "'";
}

namespace {

// Reads one header at `at` of a region holding `left` bytes. size 0 means
// "to the end of the region"; size 1 means a 64-bit size follows.
Result<Atom> readHeader(ByteSpan header, uint64_t at, uint64_t left, std::string_view parent) {
  ByteCursor c(header);
  Atom atom;
  uint64_t size = c.u32();
  atom.type = c.u32();
  atom.offset = at;
  // The 64-bit size sits in the 8 bytes after the type, so the header grows to 16 bytes. The check
  // of `left` comes first because those bytes may not exist.
  if (size == 1) {
    if (left < 16) {
      return Error{message("atom %s at offset %llu has a 64-bit size but only %llu bytes remain in %s",
                           fourccText(atom.type).c_str(), ull(at), ull(left), std::string(parent).c_str())};
    }
    size = c.u64();
    atom.headerSize = 16;
  } else if (size == 0) {
    size = left;
  }
  // Sizes 2 to 7 end here, as does a 64-bit size below 16. Accepting one would make the payload
  // length wrap when the header is subtracted.
  if (size < atom.headerSize) {
    return Error{message("atom %s at offset %llu claims size %llu, less than its %u-byte header",
                         fourccText(atom.type).c_str(), ull(at), ull(size), atom.headerSize)};
  }
  if (size > left) {
    return Error{message("atom %s at offset %llu claims size %llu but %s has only %llu bytes left",
                         fourccText(atom.type).c_str(), ull(at), ull(size), std::string(parent).c_str(),
                         ull(left))};
  }
  atom.size = size;
  return atom;
}

}  // namespace

Result<std::vector<Atom>> childAtoms(ByteSpan data, uint64_t origin, std::string_view parent) {
  std::vector<Atom> atoms;
  size_t pos = 0;
  // The subtraction cannot wrap, because readHeader keeps each size within `left`. With 20 bytes
  // and a first atom of 12, the 8 left are read as a second header.
  while (data.size() - pos >= 8) {
    size_t left = data.size() - pos;
    auto header = readHeader(data.subspan(pos, left < 16 ? left : 16), origin + pos, left, parent);
    if (!header) return header.failure();
    Atom atom = header.value();
    // The body is a view into `data`, so that buffer has to outlive the returned atoms.
    atom.body = data.subspan(pos + atom.headerSize, static_cast<size_t>(atom.size) - atom.headerSize);
    atoms.push_back(atom);
    pos += static_cast<size_t>(atom.size);
  }
  return atoms;
}

// The pointer refers to an element of `atoms` and holds only while that vector lives unchanged.
const Atom* findAtom(const std::vector<Atom>& atoms, uint32_t type) {
  for (const Atom& a : atoms) {
    if (a.type == type) return &a;
  }
  return nullptr;
}

namespace {

class FileSource final : public DataSource {
 public:
  FileSource(UniqueFd fd, uint64_t size, std::string path)
      : fd_(std::move(fd)), size_(size), path_(std::move(path)) {}
  uint64_t size() const override { return size_; }
  Result<Bytes> read(uint64_t offset, size_t count) const override {
    // Testing the offset first keeps `size_ - offset` from wrapping, and no sum is formed that
    // could overflow.
    if (offset > size_ || count > size_ - offset) {
      return Error{message("read of %llu bytes at offset %llu is past the end of %s (%llu bytes)", ull(count),
                           ull(offset), path_.c_str(), ull(size_))};
    }
    Bytes out(count);
    size_t done = 0;
    while (done < count) {
      // pread may return fewer bytes than asked, so the loop continues from `done`. It leaves the
      // descriptor's file position alone, so concurrent reads do not disturb each other.
      ssize_t n = ::pread(fd_.get(), out.data() + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // No bytes inside the checked range means the file became shorter after size_ was taken.
      // Without this exit the loop would not end.
      if (n == 0) {
        return Error{message("cannot read %s at offset %llu: unexpected end of file", path_.c_str(),
                             ull(offset + done))};
      }
      if (n < 0) {
        // errno is saved before message() runs, since formatting may change it.
        const int code = errno;
        return systemError(message("cannot read %s at offset %llu", path_.c_str(), ull(offset + done)), code);
      }
      done += static_cast<size_t>(n);
    }
    return out;
  }

 private:
  UniqueFd fd_;
  uint64_t size_;
  std::string path_;
};

class MemorySource final : public DataSource {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  Result<Bytes> read(uint64_t offset, size_t count) const override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) {
      return Error{message("read of %llu bytes at offset %llu is past the end of the data (%llu bytes)",
                           ull(count), ull(offset), ull(bytes_.size()))};
    }
    return Bytes(bytes_.begin() + static_cast<ptrdiff_t>(offset),
                 bytes_.begin() + static_cast<ptrdiff_t>(offset + count));
  }

 private:
  Bytes bytes_;
};

}  // namespace

Result<std::shared_ptr<DataSource>> openFileSource(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return systemError("cannot open " + path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return Error{message("%s is not a regular file", path.c_str())};
  return std::shared_ptr<DataSource>(
      std::make_shared<FileSource>(std::move(fd), static_cast<uint64_t>(st.st_size), path));
}

std::shared_ptr<DataSource> memorySource(Bytes bytes) {
  return std::make_shared<MemorySource>(std::move(bytes));
}

Result<std::vector<Atom>> topLevelAtoms(const DataSource& source) {
  std::vector<Atom> atoms;
  uint64_t pos = 0;
  const uint64_t end = source.size();
  while (end - pos >= 8) {
    uint64_t left = end - pos;
    // At most 16 bytes are read per atom, enough for the longer header. `body` stays empty, so a
    // caller loads the payload itself from offset + headerSize.
    auto bytes = source.read(pos, left < 16 ? static_cast<size_t>(left) : 16);
    if (!bytes) return bytes.failure();
    auto header = readHeader(*bytes, pos, left, "the file");
    if (!header) return header.failure();
    atoms.push_back(header.value());
    pos += header->size;
  }
  return atoms;
}

}  // namespace platform::movie
