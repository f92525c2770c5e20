/*
 * Makes fixed-size file references and turns them back into paths. The bytes carry no path, so the
 * two functions meet in the store: FSPathMakeRef writes the path to an entry named after device
 * and inode, and FSRefMakePath rebuilds that name from the bytes and reads it. The caller's output
 * is assigned last, so a failed call leaves it unchanged.
 */
#include "platform/events/FileManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/events/RuntimeFolder.h"
#include "platform/foundation/FileIO.h"

namespace platform {
namespace {

constexpr uint32_t kRefMagic = fourCharCode("OFsr");
constexpr uint32_t kRefVersion = 1;

// Most significant byte first: 0x1234 in 4 bytes becomes 00 00 12 34. get reverses it.
void put(uint8_t* at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

uint64_t get(const uint8_t* at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | at[i];
  return v;
}

// The dash keeps pairs apart: 1 and 23 give "1-23", 12 and 3 give "12-3".
std::string entryName(uint64_t dev, uint64_t ino) { return std::to_string(dev) + "-" + std::to_string(ino); }

}  // namespace

OSErr FSPathMakeRef(const std::string& path, FSRef* ref) {
  if (!ref || path.empty()) return paramErr;
  // The folder is resolved, the leaf is not: a reference to a symbolic link
  // names the link itself, as the original's "do not follow leaf" form does.
  std::string absolute = path;
  if (absolute[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return fnfErr;
    absolute = std::string(cwd) + "/" + path;
    std::free(cwd);
  }
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  // The path is absolute by now, so a slash is always found.
  auto slash = absolute.rfind('/');
  std::string leaf = absolute.substr(slash + 1);
  std::string parent = slash == 0 ? "/" : absolute.substr(0, slash);
  char* resolved = realpath(parent.c_str(), nullptr);
  if (!resolved) return fnfErr;
  std::string full(resolved);
  std::free(resolved);
  // With trailing slashes gone, an empty leaf means the root, and full is already "/". The leaf is
  // not resolved, so "." or ".." would end up in the recorded path.
  if (leaf.empty() || leaf == "." || leaf == "..") {
    if (!leaf.empty()) return paramErr;
  } else {
    full = (full == "/" ? "" : full) + "/" + leaf;
  }
  struct stat st {};
  if (lstat(full.c_str(), &st) != 0) return fnfErr;
  auto store = eventsFolder("refs");
  if (!store) return errFSBadFSRef;
  // Hard links share one entry: the path recorded last replaces the earlier one, and references
  // made through either name resolve to it.
  if (!writeFileAtomically(*store + "/" + entryName(st.st_dev, st.st_ino), full, 0600)) return errFSBadFSRef;
  FSRef out;
  put(out.hidden, kRefMagic, 4);
  put(out.hidden + 4, kRefVersion, 4);
  put(out.hidden + 8, st.st_dev, 8);
  put(out.hidden + 16, st.st_ino, 8);
  *ref = out;
  return noErr;
}

OSErr FSRefMakePath(const FSRef& ref, std::string* path) {
  if (!path) return paramErr;
  if (get(ref.hidden, 4) != kRefMagic || get(ref.hidden + 4, 4) != kRefVersion) return errFSBadFSRef;
  for (size_t i = 24; i < kFSRefSize; ++i) {
    if (ref.hidden[i] != 0) return errFSBadFSRef;
  }
  uint64_t dev = get(ref.hidden + 8, 8);
  uint64_t ino = get(ref.hidden + 16, 8);
  auto store = eventsFolder("refs");
  if (!store) return fnfErr;
  auto recorded = readTextFile(*store + "/" + entryName(dev, ino), 1u << 20);
  if (!recorded || recorded->empty() || (*recorded)[0] != '/') return fnfErr;
  struct stat st {};
  if (lstat(recorded->c_str(), &st) != 0) return fnfErr;
  // Catches another file put in place of the recorded one, for instance by a rename over it.
  if (static_cast<uint64_t>(st.st_dev) != dev || static_cast<uint64_t>(st.st_ino) != ino) return fnfErr;
  *path = *recorded;
  return noErr;
}

}  // namespace platform
