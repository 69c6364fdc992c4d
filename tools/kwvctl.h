// kwvctl: the window's sends from the command line, for scripts and
// production lines. What its parts share: the help, the options, the
// commands and the program's start.
#pragma once

#include <chrono>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kwvctl {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The stop signal that ends the run after the press in progress; 0 while
// none came.
extern volatile std::sig_atomic_t stopSignal;

// One line on standard error. Every text in it from outside (file and
// port names, lock files, process names, the system's words) is escaped
// first, so that none can drive a terminal.
void printError(std::string_view message, std::string_view tail = {});

// A bad argument quoted for a message: at most 80 characters of it.
std::string quotedArgument(std::string_view arg);

struct Options {
  std::optional<std::string> port;
  std::optional<std::string> address;
  std::optional<std::string> loadFile;
  bool dryRun = false;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  bool listPorts = false;
  bool strict = false;
  int repeat = 1;
  std::chrono::milliseconds wait{0};
  std::vector<std::string> operands;
};

// The help, on standard output.
void printHelp();

// Returns nothing when the run ends here (help, version).
std::optional<Options> parseOptions(int argc, char* argv[]);

// Runs what the options and operands ask for: the exit status.
int run(int argc, char* argv[]);

}  // namespace kwvctl
