// Runs one of our programs as a child process and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace kwv::test {

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args`, standard input closed, in the C.UTF-8 locale.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace kwv::test
