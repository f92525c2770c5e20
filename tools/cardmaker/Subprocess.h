// Runs a program with an argument vector (never through a shell) and
// collects its standard output.
#pragma once

#include <string>
#include <vector>

namespace cardmaker {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the program could not be run or was killed
  std::string output;
  std::string errors;
};

ProcessResult runProgram(const std::vector<std::string>& argv);

}  // namespace cardmaker
