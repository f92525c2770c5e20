/*
 * Copies a file, a link or a whole folder tree with its modes, dates and, on request, extended
 * attributes. copyItem settles the target path and hands it to a Copier, whose copy looks at the
 * type of an item and picks the method for it; copyFolder calls copy again for what it finds
 * inside. Failures are added as text to the caller's list and the walk goes on with the next
 * entry, so one bad item does not stop the others. finish comes after the content, because filling
 * a folder or writing a file changes its dates.
 */
#include "tools/ditto/Copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/Forks.h"

namespace ditto {
namespace {

// unique_ptr calls this only for a non-null pointer, so a failed opendir never reaches closedir.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Holds references to the caller's options and error list, so it must not outlive them; copyItem
// keeps it as a local.
class Copier {
 public:
  Copier(const CopyOptions& options, std::vector<std::string>& errors, std::string top)
      : options_(options), errors_(errors), top_(platform::standardizePath(top)) {}

  void copy(const std::string& from, const std::string& to) {
    // lstat describes a link itself and not what it leads to, so links reach copyLink. Devices,
    // sockets and pipes fall through to the last line and count as errors.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return problem(from);
    if (S_ISDIR(st.st_mode)) return copyFolder(from, to, st);
    if (S_ISLNK(st.st_mode)) return copyLink(from, to, st);
    if (S_ISREG(st.st_mode)) return copyFile(from, to, st);
    errors_.push_back(from + ": not a file, folder or link, skipped");
  }

  bool ok() const { return errors_.empty(); }

 private:
  // The default argument reads errno at the call, before building the message can change it.
  // Callers therefore report first and close descriptors afterwards.
  void problem(const std::string& path, int error = errno) {
    errors_.push_back(path + ": " + std::strerror(error));
  }

  // Anything but a folder in the way is replaced.
  bool clearWayFor(const std::string& to) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) != 0) return true;
    if (S_ISDIR(st.st_mode)) {
      errors_.push_back(to + ": is a folder, not replaced");
      return false;
    }
    if (::unlink(to.c_str()) != 0) {
      problem(to);
      return false;
    }
    return true;
  }

  // Each step that fails adds its own error and the next still runs, so one item can add several.
  void finish(const std::string& from, const std::string& to, const struct stat& st, bool link) {
    // Only root may give files away, so other users keep the copy as their own. The owner is set
    // before the mode because changing it can clear the set-user-ID and set-group-ID bits.
    if (::geteuid() == 0 && ::lchown(to.c_str(), st.st_uid, st.st_gid) != 0) problem(to);
    // chmod follows links and would change the target, so links skip it. The mask drops the file
    // type and keeps the special bits: 0104755 becomes 04755.
    if (!link && ::chmod(to.c_str(), st.st_mode & 07777) != 0) problem(to);
    if (options_.attributes) {
      auto copied = platform::copyExtendedAttributes(from, to);
      if (!copied) errors_.push_back(copied.error());
    }
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) problem(to);
  }

  void copyFolder(const std::string& from, const std::string& to, const struct stat& st) {
    struct stat existing {};
    // A folder already there is merged into: its other entries stay. A link to a folder does not
    // count as one here, since lstat sees the link.
    if (::lstat(to.c_str(), &existing) == 0) {
      if (!S_ISDIR(existing.st_mode)) {
        errors_.push_back(to + ": exists and is not a folder");
        return;
      }
    } else if (::mkdir(to.c_str(), 0700) != 0) {
      return problem(to);
    }
    std::unique_ptr<DIR, DirCloser> dir(::opendir(from.c_str()));
    if (!dir) return problem(from);
    while (dirent* e = ::readdir(dir.get())) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      copy(from + "/" + e->d_name, to + "/" + e->d_name);
    }
    // Modes and dates last, so a read-only folder can still be filled.
    finish(from, to, st, false);
  }

  // A link that staysInside refuses is left out without an error, so copyItem can still return
  // true. Whatever stands at the destination is then left alone too.
  void copyLink(const std::string& from, const std::string& to, const struct stat& st) {
    char target[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it.
    ssize_t n = ::readlink(from.c_str(), target, sizeof target - 1);
    if (n < 0) return problem(from);
    target[n] = '\0';
    // A link is copied only when it leads to something inside the copied
    // tree: an absolute one, or one that climbs out of it, would hand what it
    // names to every later step on the copy.
    if (!staysInside(from, target)) return;
    if (!clearWayFor(to)) return;
    if (::symlink(target, to.c_str()) != 0) return problem(to);
    finish(from, to, st, true);
  }

  void copyFile(const std::string& from, const std::string& to, const struct stat& st) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return problem(from);
    if (!clearWayFor(to)) {
      ::close(in);
      return;
    }
    // The old file was unlinked, so this makes a new one and other hard links to the old one keep
    // their content. O_EXCL fails if something has appeared there since. Mode 0600 holds until
    // finish sets the real one.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
      problem(to);
      ::close(in);
      return;
    }
    bool copied = transfer(in, out, from, to);
    ::close(in);
    // close can report a write error that came late. It runs in every case, but its error is added
    // only if transfer succeeded, which has otherwise reported its own.
    if (::close(out) != 0 && copied) {
      problem(to);
      copied = false;
    }
    if (copied) finish(from, to, st, false);
  }

  bool transfer(int in, int out, const std::string& from, const std::string& to) {
    for (;;) {
      // Null offsets make the kernel advance both descriptors' own positions. If it stops being
      // usable partway, the loop below goes on from the same spot.
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n == 0) return true;
      if (n > 0) continue;
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
      problem(to);
      return false;
    }
    char buffer[1 << 16];
    for (;;) {
      ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        problem(from);
        return false;
      }
      // write may take fewer bytes than asked, so the rest is offered again from done: if 40000 of
      // 65536 are taken, the next call offers 25536.
      for (ssize_t done = 0; done < n;) {
        ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          problem(to);
          return false;
        }
        done += w;
      }
    }
  }

  bool staysInside(const std::string& link, const char* target) const {
    if (target[0] == '/' || target[0] == '\0') return false;
    std::string resolved = platform::standardizePath(link.substr(0, link.find_last_of('/')) + "/" + target);
    if (resolved == top_) return true;
    // A common prefix is not enough, the next character must be a separator: with top_ /a/T,
    // /a/T/x is inside but /a/Tools is not.
    return resolved.size() > top_.size() && resolved.compare(0, top_.size(), top_) == 0 &&
           resolved[top_.size()] == '/';
  }

  const CopyOptions& options_;
  std::vector<std::string>& errors_;
  std::string top_;
};

}  // namespace

bool copyItem(const std::string& source, const std::string& destination, const CopyOptions& options,
              std::vector<std::string>& errors) {
  // The list may already hold errors from earlier calls, so success means that this call added
  // none.
  size_t before = errors.size();
  std::string target = destination;
  struct stat from {
  }, to{};
  // A source that is no folder goes into an existing destination folder under its own name:
  // /a/f.txt to /b gives /b/f.txt. stat lets a link to a folder count as that folder. A source
  // folder gets no name added, so its contents merge into the destination.
  if (::lstat(source.c_str(), &from) == 0 && !S_ISDIR(from.st_mode) &&
      ::stat(destination.c_str(), &to) == 0 && S_ISDIR(to.st_mode)) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole source is the
    // name.
    std::string name = source.substr(source.find_last_of('/') + 1);
    target = destination + "/" + name;
  }
  Copier copier(options, errors, source);
  copier.copy(source, target);
  return errors.size() == before;
}

}  // namespace ditto
