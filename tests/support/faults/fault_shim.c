// A fault-injection library for the tests, loaded into a program under test
// with LD_PRELOAD. It stands between the program and a few C library calls
// and, when the environment asks, makes them fail or answer otherwise than
// the real file system would, as a failing disk or a full volume does:
//
//   FAULT_FSYNC_FOLDER_ERROR=1  fsync of a folder fails with EIO
//   FAULT_FSYNC_FILE_ERROR=1    fsync of a regular file fails with EIO
//   FAULT_FSYNC_LOG=PATH        appends a line to PATH at every fsync: "folder",
//                               or "file cloexec" / "file inherited" by whether
//                               the descriptor is closed on exec
//   FAULT_STATVFS_PATH=FOLDER   statvfs of FOLDER or anything inside it reports
//   FAULT_STATVFS_FREE=BYTES    BYTES free (and available)
//   FAULT_STAT_ERROR_PATH=PATH  stat and lstat of PATH or anything inside it
//                               fail with EIO, as on a failing disk
//   FAULT_SLOW_WRITE_MS=N       a write to a regular file writes at most 64 KiB
//                               and then takes N milliseconds, as on a slow
//                               disk: a long extraction to stop half-way
//
// Without these variables every call does what the real one does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static int asked(const char* name) {
  const char* value = getenv(name);
  return value && strcmp(value, "1") == 0;
}

static void logLine(const char* line) {
  const char* path = getenv("FAULT_FSYNC_LOG");
  if (!path || !*path) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t length = strlen(line);
  ssize_t written = write(fd, line, length);
  (void)written;
  close(fd);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  struct stat st;
  if (fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      logLine("folder\n");
      if (asked("FAULT_FSYNC_FOLDER_ERROR")) {
        errno = EIO;
        return -1;
      }
    } else if (S_ISREG(st.st_mode)) {
      int flags = fcntl(fd, F_GETFD);
      logLine(flags >= 0 && (flags & FD_CLOEXEC) ? "file cloexec\n" : "file inherited\n");
      if (asked("FAULT_FSYNC_FILE_ERROR")) {
        errno = EIO;
        return -1;
      }
    }
  }
  return real ? real(fd) : 0;
}

// True when path is the folder of FAULT_STATVFS_PATH or lies inside it.
static int underFullFolder(const char* path, unsigned long long* free_bytes) {
  const char* folder = getenv("FAULT_STATVFS_PATH");
  const char* bytes = getenv("FAULT_STATVFS_FREE");
  if (!folder || !*folder || !bytes || !path) return 0;
  size_t n = strlen(folder);
  if (strncmp(path, folder, n) != 0 || (path[n] != '\0' && path[n] != '/')) return 0;
  *free_bytes = strtoull(bytes, NULL, 10);
  return 1;
}

#define REPORT_FREE(buf)                                          \
  do {                                                            \
    unsigned long long free_bytes = 0;                            \
    if (underFullFolder(path, &free_bytes)) {                     \
      unsigned long unit = (buf)->f_frsize ? (buf)->f_frsize : 1; \
      (buf)->f_bavail = (buf)->f_bfree = free_bytes / unit;       \
    }                                                             \
  } while (0)

int statvfs(const char* path, struct statvfs* buf) {
  static int (*real)(const char*, struct statvfs*);
  if (!real) real = (int (*)(const char*, struct statvfs*))dlsym(RTLD_NEXT, "statvfs");
  int rc = real ? real(path, buf) : -1;
  if (rc == 0) REPORT_FREE(buf);
  return rc;
}

int statvfs64(const char* path, struct statvfs64* buf) {
  static int (*real)(const char*, struct statvfs64*);
  if (!real) real = (int (*)(const char*, struct statvfs64*))dlsym(RTLD_NEXT, "statvfs64");
  int rc = real ? real(path, buf) : -1;
  if (rc == 0) REPORT_FREE(buf);
  return rc;
}

// True when path is FAULT_STAT_ERROR_PATH or lies inside it.
static int failsStatus(const char* path) {
  const char* failing = getenv("FAULT_STAT_ERROR_PATH");
  if (!failing || !*failing || !path) return 0;
  size_t n = strlen(failing);
  return strncmp(path, failing, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

#define STATUS_CALL(name, type)                                             \
  int name(const char* path, type* buf) {                                   \
    static int (*real)(const char*, type*);                                 \
    if (!real) real = (int (*)(const char*, type*))dlsym(RTLD_NEXT, #name); \
    if (failsStatus(path)) {                                                \
      errno = EIO;                                                          \
      return -1;                                                            \
    }                                                                       \
    return real ? real(path, buf) : -1;                                     \
  }

STATUS_CALL(stat, struct stat)
STATUS_CALL(lstat, struct stat)
STATUS_CALL(stat64, struct stat64)
STATUS_CALL(lstat64, struct stat64)

ssize_t write(int fd, const void* data, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  const char* slow = getenv("FAULT_SLOW_WRITE_MS");
  struct stat st;
  if (!slow || !*slow || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return real(fd, data, count);
  const size_t most = 64 * 1024;
  ssize_t written = real(fd, data, count < most ? count : most);
  int error = errno;
  long ms = strtol(slow, NULL, 10);
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  errno = error;
  return written;
}
