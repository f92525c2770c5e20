/*
 * Turns a path into a compact big-endian record of device, inode and path, and reads such records
 * back. makeAliasData looks the item up through realPath but stores the logical path;
 * resolveAliasData first lets parseAliasData check the bytes, then looks the recorded path up
 * again. parseAliasData itself touches no file, so a record can be read after its item is gone.
 */
#include "platform/workspace/Alias.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/foundation/SystemRoot.h"

namespace platform {
namespace {

constexpr char kMagic[4] = {'O', 'S', 'A', 'L'};
constexpr uint16_t kVersion = 1;
// Magic, version, kind, device, inode and path length add up to 28 bytes, so the path starts at
// offset 28.
constexpr size_t kFixedSize = 4 + 2 + 2 + 8 + 8 + 4;
constexpr uint32_t kMaxPath = 64 * 1024;

void put(Bytes& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::optional<Bytes> makeAliasData(const std::string& logical) {
  if (logical.empty() || logical.size() > kMaxPath) return std::nullopt;
  // stat follows a final symbolic link, so the identity stored is the target's. resolveAliasData
  // makes the same call, which keeps the two comparable.
  struct stat st {};
  if (::stat(realPath(logical).c_str(), &st) != 0) return std::nullopt;
  std::string path = standardizePath(logical);
  Bytes out(kMagic, kMagic + 4);
  put(out, kVersion, 2);
  put(out, S_ISDIR(st.st_mode) ? 1 : 0, 2);
  put(out, st.st_dev, 8);
  put(out, st.st_ino, 8);
  put(out, path.size(), 4);
  out.insert(out.end(), path.begin(), path.end());
  return out;
}

Result<AliasRecord> parseAliasData(const uint8_t* data, size_t size) {
  if (size < kFixedSize)
    return Error{"alias data truncated (needed " + std::to_string(kFixedSize) + " bytes, only " +
                 std::to_string(size) + " available)"};
  if (std::memcmp(data, kMagic, 4) != 0) return Error{"not alias data"};
  if (get(data + 4, 2) != kVersion) return Error{"alias data version " + std::to_string(get(data + 4, 2))};
  AliasRecord record;
  uint64_t kind = get(data + 6, 2);
  if (kind > 1) return Error{"alias data kind " + std::to_string(kind)};
  record.folder = kind == 1;
  record.device = get(data + 8, 8);
  record.inode = get(data + 16, 8);
  uint64_t length = get(data + 24, 4);
  // The path must fill the rest exactly: in a record of 40 bytes only a length of 12 passes, so
  // trailing bytes are refused too.
  if (length == 0 || length > kMaxPath || length != size - kFixedSize)
    return Error{"alias path length " + std::to_string(length) + " does not match the " +
                 std::to_string(size - kFixedSize) + " bytes that follow"};
  record.path.assign(reinterpret_cast<const char*>(data + kFixedSize), length);
  if (record.path.front() != '/' || record.path.find('\0') != std::string::npos)
    return Error{"alias path is not an absolute path"};
  return record;
}

std::optional<std::string> resolveAliasData(const Bytes& alias) {
  auto record = parseAliasData(alias.data(), alias.size());
  if (!record) return std::nullopt;
  struct stat st {};
  if (::stat(realPath(record->path).c_str(), &st) != 0) return std::nullopt;
  if (st.st_dev != record->device || st.st_ino != record->inode) return std::nullopt;
  return record->path;
}

}  // namespace platform
