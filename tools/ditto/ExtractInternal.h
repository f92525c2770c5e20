// What the sequential and the parallel extraction share: the rules on names,
// links and attributes, so that both refuse and keep exactly the same.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/UniqueFd.h"
#include "platform/workspace/AppleDouble.h"
#include "tools/ditto/Extract.h"
#include "tools/ditto/ZipDirectory.h"

namespace ditto::detail {

inline constexpr const char* kMetadataFolder = "__MACOSX";

std::vector<std::string> components(const std::string& path);
std::string joined(const std::vector<std::string>& parts);
std::string under(const std::string& root, const std::string& relative);
bool makeFolders(const std::string& path);
std::string printable(std::string_view raw);

// A relative entry path, cleaned of "." and doubled separators, or the error
// text when it would leave the destination or holds a control character.
bool cleanEntryPath(const std::string& raw, std::string& clean, std::string& why);
bool isMetadataPath(const std::string& path);
uint64_t defaultMaxBytes(const std::string& root);

// The target of the link at relative (below the destination), or nullopt
// when there is no link there; an unreadable link gives "".
using LinkAt = std::function<std::optional<std::string>(const std::string& relative)>;
std::optional<std::string> linkOnDisk(const std::string& root, const std::string& relative);
bool linkStaysInsideWith(const std::string& linkPath, const std::string& target, const LinkAt& linkAt);

// Applies contents to the item at relative when it exists and its folder
// really lies below root; the error line, if applying failed.
std::optional<std::string> applyAttributes(const std::string& root, const std::string& relative,
                                           const platform::AppleDouble& contents);

// The folder of the first count parts below rootFd, every component opened
// without following a link; not valid when one is missing or a link.
platform::UniqueFd openFolder(int rootFd, const std::vector<std::string>& parts, size_t count);

// The hidden name ".ditto-part-PID-N" of the part of entry N, and the process
// id in a name of that form (nullopt for any other name).
std::string partName(size_t entry);
std::optional<pid_t> partOwner(std::string_view name);

// Removes the parts that extractions which are no longer running left in the
// folders this one writes into: a SIGKILL to the whole process group or a
// power cut gives no one the chance to remove them, and nothing else ever
// would. Each folder is read once, by the descriptor opened beneath the root,
// before anything is written into it; a part whose process still runs may be
// another extraction's in flight and stays, so do folders and anything that
// cannot be removed (nothing to report: the extraction itself is not
// concerned).
class DeadParts {
 public:
  explicit DeadParts(int rootFd) : rootFd_(rootFd) {}
  // The folder at relative ("" for the root) and every folder above it.
  void sweep(const std::string& relative);

 private:
  int rootFd_;
  std::set<std::string> swept_;
};

// The hidden part files in flight, for a stop signal. Each part is made and
// renamed or removed under a shared hold of the gate, so the workers' file
// operations run side by side; the signal's thread takes the gate alone, which
// waits for those in progress and lets no new one start, removes every part
// noted and ends the process while holding it, so none is created or renamed
// into place meanwhile. The list itself has a lock of its own, held only to
// note or forget a part.
class PartFiles {
 public:
  // Makes a part (make answers whether it did) and notes it; 0 when make
  // failed.
  template <typename Make>
  uint64_t add(int folder, const std::string& name, Make make) {
    std::shared_lock<std::shared_mutex> gate(gate_);
    if (!make()) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    parts_.emplace(++last_, Part{folder, name});
    return last_;
  }
  // Renames or removes a part (finish) and forgets it.
  template <typename Finish>
  auto done(uint64_t token, Finish finish) {
    std::shared_lock<std::shared_mutex> gate(gate_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      parts_.erase(token);
    }
    return finish();
  }
  // For the signal's thread: removes every part and ends the process by
  // the signal.
  [[noreturn]] void removeAllAndEnd(int signal);

 private:
  struct Part {
    int folder;
    std::string name;
  };
  std::shared_mutex gate_;
  std::mutex mutex_;
  std::map<uint64_t, Part> parts_;
  uint64_t last_ = 0;
};

PartFiles& partFiles();

// The extraction from the central directory on a pool of threads; nullopt
// when the archive needs the sequential reader, decided before anything but
// the destination folder is made.
std::optional<ExtractResult> extractParallel(const ReadAt& readAt, uint64_t archiveSize,
                                             const std::string& name, const std::string& destination,
                                             const ExtractLimits& limits, const ExtractOptions& options);

}  // namespace ditto::detail
