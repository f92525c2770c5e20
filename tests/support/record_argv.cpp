// A recording tool stub: writes its whole argv (argv[0] included), NUL
// separated, to a new numbered file in $RECORD_ARGV_DIR, then behaves as the
// environment says: RECORD_ARGV_STDOUT and RECORD_ARGV_STDERR are written
// out, RECORD_ARGV_SLEEP_MS waits, RECORD_ARGV_EXIT is the exit status. With
// RECORD_ARGV_EXEC it then becomes argv[1] with the arguments after it, as
// pkexec does once the user is authorised. RECORD_ARGV_PARTIAL names a file
// that is begun, and never finished, in the folder of the last argument;
// RECORD_ARGV_SIGNAL is a signal the stub then kills itself with, as a tool
// killed half-way through its work.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const char* dir = std::getenv("RECORD_ARGV_DIR");
  if (dir && *dir) {
    // The record is written whole under a private name first and then linked
    // to the first free number, so a test reading the folder meanwhile never
    // sees a record that is still being written.
    const std::string partial = std::string(dir) + "/.partial-" + std::to_string(::getpid());
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 99;
    std::string record;
    for (int i = 0; i < argc; ++i) record.append(argv[i], std::strlen(argv[i]) + 1);
    bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    ::close(fd);
    for (int n = 0; ok && n < 100000; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/%06d.argv", n);
      if (::link(partial.c_str(), (std::string(dir) + name).c_str()) == 0) break;
      if (errno != EEXIST) ok = false;
    }
    ::unlink(partial.c_str());
    if (!ok) return 99;
  }
  if (std::getenv("RECORD_ARGV_EXEC") && argc > 1) {
    ::execv(argv[1], argv + 1);
    return 98;
  }
  if (const char* out = std::getenv("RECORD_ARGV_STDOUT")) std::fputs(out, stdout);
  std::fflush(stdout);
  if (const char* err = std::getenv("RECORD_ARGV_STDERR")) std::fputs(err, stderr);
  if (const char* partial = std::getenv("RECORD_ARGV_PARTIAL"); partial && argc > 1) {
    const std::string path = std::string(argv[argc - 1]) + "/" + partial;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const char begun[] = "the first part of a file";
      (void)!::write(fd, begun, sizeof begun - 1);
      ::close(fd);
    }
  }
  if (const char* number = std::getenv("RECORD_ARGV_SIGNAL")) {
    int sig = std::atoi(number);
    ::signal(sig, SIG_DFL);
    ::kill(::getpid(), sig);
  }
  if (const char* ms = std::getenv("RECORD_ARGV_SLEEP_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  const char* status = std::getenv("RECORD_ARGV_EXIT");
  return status ? std::atoi(status) : 0;
}
