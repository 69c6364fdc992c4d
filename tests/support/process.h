// Runs our programs as child processes, standard input closed, in the
// C.UTF-8 locale.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kwv::test {

// Who a program runs as: the user running the tests, or (only possible when
// the tests run as root) the unprivileged user nobody.
enum class User { Self, Nobody };

// The users a test that depends on rights runs as: this one and, when the
// tests run as root, nobody too.
std::vector<User> testUsers();
const char* userName(User user);

// More for a program's start: a library to preload into it (a shim that
// puts a fault into its system calls), variables for its environment, and
// a time after which it is killed (0: none).
struct ProcessOptions {
  std::string preload = {};
  std::vector<std::pair<std::string, std::string>> vars = {};
  std::chrono::milliseconds timeout{0};
};

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  bool timedOut = false;  // killed when its time was up
};

// Runs `program` to its end and collects what it printed.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         User as = User::Self, const ProcessOptions& options = {});

// A program left running while the test talks to it; its output is read a
// line at a time. Ended with SIGTERM when the test has not waited for it.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               User as = User::Self, const ProcessOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, without its line end; nothing when
  // none comes within the time or the output has ended.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  void signal(int sig);
  // Waits for the end; the exit code.
  int wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace kwv::test
