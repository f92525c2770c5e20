/*
 * Runs external programs and builds the test movies and reference pictures on top of that.
 * runProgram() starts a child with its standard output on a pipe, drains the pipe to its end, then
 * collects the exit status. makeMovie() uses it for an encode that writes to a file, while
 * referencePictures() takes raw video from the pipe.
 */
#include "decode_test/Fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace decode_test {

using platform::Error;
using platform::Ok;
using platform::Status;
using platform::systemError;

Status runProgram(const std::vector<std::string>& argv, Bytes* out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return Error{"cannot make a pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file actions run in the child in this order: the write end must become standard output
  // before the pipe's own descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The pointers refer to the strings in argv, which outlive the spawn call; the null entry ends
  // the list.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go, or the read loop would never see end of file
  // after the child exits.
  close(pipeFds[1]);
  // posix_spawnp returns the error number itself, so rc rather than errno goes into the message.
  if (rc != 0) {
    close(pipeFds[0]);
    return systemError("cannot start " + argv[0], rc);
  }
  uint8_t chunk[1 << 16];
  // Drains the pipe even when out is null, since a child writing to a full pipe would block. An
  // interrupted read is retried; end of file or another error ends the loop.
  for (;;) {
    const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out != nullptr) out->insert(out->end(), chunk, chunk + n);
  }
  close(pipeFds[0]);
  int status = 0;
  // Waiting comes after the drain, and an interrupted wait is retried so that the child is reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal counts as failed, just like a nonzero exit status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error{argv[0] + " failed"};
  return Ok{};
}

Status makeMovie(const std::string& path, const MovieSpec& spec) {
  // The default spec gives testsrc2=size=184x136:rate=25; a filter is appended after a comma.
  const std::string source = "testsrc2=size=" + std::to_string(spec.width) + "x" +
                             std::to_string(spec.height) + ":rate=" + std::to_string(spec.rate) +
                             (spec.filter.empty() ? "" : "," + spec.filter);
  std::vector<std::string> rate;
  if (!spec.bitrate.empty())
    rate = {"-b:v", spec.bitrate, "-maxrate", spec.bitrate, "-bufsize", spec.bitrate};
  std::vector<std::string> argv{"ffmpeg",
                                "-nostdin",
                                "-v",
                                "error",
                                "-y",
                                "-f",
                                "lavfi",
                                "-i",
                                source,
                                "-frames:v",
                                std::to_string(spec.frames),
                                "-c:v",
                                "libx264",
                                "-preset",
                                spec.preset,
                                "-bf",
                                std::to_string(spec.bFrames),
                                "-g",
                                std::to_string(spec.gop),
                                "-pix_fmt",
                                "yuv420p"};
  argv.insert(argv.end(), rate.begin(), rate.end());
  argv.push_back(path);
  return runProgram(argv);
}

std::vector<std::string> matchingScalerOptions(platform::decode::ChromaUpsampling chroma) {
  if (chroma == platform::decode::ChromaUpsampling::Bicubic) return {};  // the command line's default
  // With more than a couple of filter threads the command line leaves the
  // unscaled path and picks other chroma rows; one thread keeps it there.
  return {"-filter_threads", "1", "-sws_flags", "neighbor"};
}

platform::Result<Bytes> referencePictures(const std::string& path,
                                          const std::vector<std::string>& inputOptions,
                                          const std::vector<std::string>& outputOptions) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
  argv.insert(argv.end(), inputOptions.begin(), inputOptions.end());
  argv.insert(argv.end(), {"-i", path});
  argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
  // The final dash sends the raw pictures to standard output, which runProgram() collects.
  for (const char* a : {"-f", "rawvideo", "-pix_fmt", "uyvy422", "-"}) argv.emplace_back(a);
  Bytes pictures;
  if (Status s = runProgram(argv, &pictures); !s) return s.failure();
  return pictures;
}

}  // namespace decode_test
