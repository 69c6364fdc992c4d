#include "uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kwv {
namespace {

// The bytes of a small file, or nothing when it is not there (or unreadable).
std::optional<std::string> readSmallFile(const std::string& path, bool& missing) {
  missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    return std::nullopt;
  }
  char buf[256];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);  // read only: its close has nothing to report
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string lockFileName(std::string_view devicePath) {
  std::string name;
  if (devicePath.starts_with("/dev/")) {
    name = devicePath.substr(5);
  } else {
    const auto slash = devicePath.rfind('/');
    name = slash == std::string_view::npos ? devicePath : devicePath.substr(slash + 1);
  }
  std::replace(name.begin(), name.end(), '/', '_');
  return "LCK.." + name;
}

std::optional<LockHolder> parseLockFile(std::string_view bytes) {
  LockHolder holder;
  if (bytes.size() == 4) {
    // The old binary form: the number as the machine stores an int. Four
    // bytes of text read that way give a number far above any process
    // number (Linux's largest is 2^22), so the two forms cannot be mistaken.
    std::int32_t pid = 0;
    std::memcpy(&pid, bytes.data(), 4);
    if (pid > 0 && pid <= (1 << 22)) {
      holder.pid = pid;
      return holder;
    }
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t i = 0;
  while (i < bytes.size() && blank(bytes[i])) ++i;
  long pid = 0;
  const std::size_t digits = i;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && pid < 1'000'000'000) {
    pid = pid * 10 + (bytes[i++] - '0');
  }
  if (i == digits || pid <= 0 || (i < bytes.size() && !blank(bytes[i]))) return std::nullopt;
  holder.pid = static_cast<pid_t>(pid);
  // "%10d program user": the word after the number names the program.
  while (i < bytes.size() && blank(bytes[i])) ++i;
  const std::size_t word = i;
  while (i < bytes.size() && !blank(bytes[i])) ++i;
  holder.program = std::string(bytes.substr(word, i - word));
  return holder;
}

bool processAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string processName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

UucpLock::Result UucpLock::acquire(std::string_view devicePath, LockHolder& holder) {
  release();
  const std::string path = folder_ + "/" + lockFileName(devicePath);
  // Twice at most: a second pass follows only when another program made
  // the lock between our look and our link.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool missing = false;
    const auto bytes = readSmallFile(path, missing);
    if (!missing) {
      if (!bytes) return Result::Busy;  // a lock we may not read is not ours to judge
      const auto owner = parseLockFile(*bytes);
      if (owner && owner->pid != ::getpid() && processAlive(owner->pid)) {
        holder = *owner;
        if (holder.program.empty()) holder.program = processName(holder.pid);
        return Result::Busy;
      }
      // Stale: its process is gone. A lock another user made in a sticky
      // folder cannot be cleared; the port is then used without a lock.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Result::Unlockable;
    }

    std::string temp = folder_ + "/LTMP.XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Result::Unlockable;
    char content[16];
    const int length =
        std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
    const bool written =
        ::write(fd, content, static_cast<std::size_t>(length)) == length && ::fchmod(fd, 0644) == 0;
    const bool closed = ::close(fd) == 0;
    const bool linked = written && closed && ::link(temp.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temp.c_str());  // ours; the lock is its other name, or nothing was made
    if (linked) {
      path_ = path;
      return Result::Acquired;
    }
    if (!written || !closed || linkError != EEXIST) return Result::Unlockable;
  }
  return Result::Busy;
}

void UucpLock::release() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());  // ours: gone already is as good as removed
  path_.clear();
}

}  // namespace kwv
