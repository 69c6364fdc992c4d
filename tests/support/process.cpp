/*
 * Starts programs as children of the test and gathers what they print. runProcess and ChildProcess
 * share spawn, which prepares environment and arguments, forks, and throws when the exec fails;
 * both collect the ended child through exitCodeOf. Each closes its copy of the write ends after
 * the spawn, since a pipe reports its end only once no writer is left. runProcess drains two pipes
 * at once and returns when the child is gone, while ChildProcess keeps a single pipe for output
 * and error and cuts it into lines.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace kwv::test {
namespace {

int exitCodeOf(pid_t pid);

// Starts `program` with its standard output and error on the given pipes'
// write ends (the same one for both when err is -1). The program is killed
// when the test process ends, however it ends (a crash, a timeout's
// SIGKILL): no virtual device or other child outlives its test.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, User as, int out,
            int err, const ProcessOptions& options) {
  std::vector<std::string> env;
  std::string asan;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (var.starts_with("ASAN_OPTIONS=")) {
      asan = var;
    } else if (!var.starts_with("LC_ALL=") && !var.starts_with("LANG=")) {
      env.push_back(var);
    }
  }
  // English messages and UTF-8, unless the test gives another locale.
  const bool ownLocale = std::any_of(options.vars.begin(), options.vars.end(),
                                     [](const auto& v) { return v.first == "LC_ALL"; });
  if (!ownLocale) env.push_back("LC_ALL=C.UTF-8");
  if (!options.preload.empty()) {
    // The shim comes before the sanitizers' runtime, which would otherwise
    // insist on being first.
    env.push_back("LD_PRELOAD=" + options.preload);
    // "ASAN_OPTIONS=x=1" becomes "ASAN_OPTIONS=x=1:verify_asan_link_order=0"; when the test
    // process has none, the variable is made new.
    asan = (asan.empty() ? "ASAN_OPTIONS=" : asan + ":") + "verify_asan_link_order=0";
  }
  if (!asan.empty()) env.push_back(asan);
  for (const auto& [name, value] : options.vars) env.push_back(name + "=" + value);
  // The pointers lead into the strings of env, so env must stay unchanged until the exec. Building
  // it here spares the child any allocation.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore;
  // setpriv drops root's rights and then becomes the program under the same pid. The exec watched
  // below is setpriv's, so a program it cannot start shows as an exit code, not as an exception.
  if (as == User::Nobody) {
    argStore = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
  }
  argStore.push_back(program);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Reports a failed exec through a pipe that the exec closes.
  int failed[2];
  if (::pipe2(failed, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot start " + program);
  if (pid == 0) {
    // Only calls safe after a fork of a process with threads.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl sends no signal any more; the changed parent pid tells.
    if (::getppid() != parent) ::_exit(127);
    const int none = ::open("/dev/null", O_RDONLY);
    // The copies dup2 makes lack the close-on-exec flag, so 0, 1 and 2 outlive the exec while the
    // pipes' own descriptors close.
    if (none < 0 || ::dup2(none, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err < 0 ? out : err, 2) < 0) {
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    const int why = errno;
    [[maybe_unused]] const auto n = ::write(failed[1], &why, sizeof why);
    ::_exit(127);
  }
  ::close(failed[1]);
  int why = 0;
  // Waits until the exec closes the child's end (0 bytes, started) or the errno arrives. The
  // parent's own write end has to be closed first, or this would never return after a good start.
  const auto n = ::read(failed[0], &why, sizeof why);
  ::close(failed[0]);
  if (n > 0) {
    exitCodeOf(pid);
    throw std::runtime_error("cannot start " + program);
  }
  return pid;
}

int exitCodeOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A death by signal becomes 128 plus its number, as in a shell: SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::vector<User> testUsers() {
  if (::geteuid() == 0) return {User::Self, User::Nobody};
  return {User::Self};
}

const char* userName(User user) { return user == User::Nobody ? "nobody" : "this user"; }

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args, User as,
                         const ProcessOptions& options) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = spawn(program, args, as, out[1], err[1], options);
  ::close(out[1]);
  ::close(err[1]);

  ProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  for (;;) {
    int wait = -1;
    if (options.timeout.count() > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Held at 0 or above, because poll takes a negative time as no limit.
      wait = static_cast<int>(std::max<long long>(left.count(), 0));
    }
    if (open == 0) break;
    const int ready = ::poll(fds, 2, wait);
    if (ready == 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      for (auto& f : fds) {
        if (f.fd >= 0) ::close(f.fd);
      }
      break;
    }
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // An ended pipe may report POLLHUP without POLLIN; the read then returns 0 and the pipe is
      // closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const auto n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  result.exitCode = exitCodeOf(pid);
  return result;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           User as, const ProcessOptions& options) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn(program, args, as, out[1], -1, options);
  ::close(out[1]);
  out_ = out[0];
}

ChildProcess::~ChildProcess() {
  // pid_ is -1 after wait(), and kill(-1) would reach every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    exitCodeOf(pid_);
  }
  ::close(out_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // One read may bring several lines: after "a\nb\n" the next call returns "b" without polling.
    if (const auto eol = buffer_.find('\n'); eol != std::string::npos) {
      std::string line = buffer_.substr(0, eol);
      buffer_.erase(0, eol + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      // An unfinished line stays in buffer_ for the next call.
      return std::nullopt;
    }
    char buf[4096];
    const auto n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

void ChildProcess::signal(int sig) { ::kill(pid_, sig); }

int ChildProcess::wait() {
  const int code = exitCodeOf(pid_);
  pid_ = -1;
  return code;
}

}  // namespace kwv::test
