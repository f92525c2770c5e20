// Paths the user names on the command line must exist: a missing card or
// bundle is an error that says why, never an empty answer.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace tavlo_host {

// "PATH: REASON" (the system's) when PATH cannot be looked at; nullopt when
// it exists.
inline std::optional<std::string> pathProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return std::nullopt;
  return path + ": " + std::strerror(errno);
}

}  // namespace tavlo_host
