#include "uucp_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <utility>

#include "messages.h"
#include "posix_file.h"
#include "posix_text.h"

namespace kwv {
namespace {

// What is at a lock's name, looked at without following it or waiting on it.
// A lock stays open while it is judged: its inode number cannot be given to
// another file before it is closed.
struct Look {
  enum class Kind { Missing, Lock, Busy } kind = Kind::Missing;
  std::string bytes;       // a lock's first bytes
  struct stat st {};       // a lock's identity, size and age
  std::string note;        // why it is busy
  posix::Descriptor file;  // a lock, open
};

// Why what is at a lock's name is no lock file.
std::string noLockFile(mode_t mode) {
  if (S_ISLNK(mode)) return tr("is a symbolic link, not a lock file");
  if (S_ISFIFO(mode)) return tr("is a FIFO, not a lock file");
  if (S_ISDIR(mode)) return tr("is a folder, not a lock file");
  if (S_ISSOCK(mode)) return tr("is a socket, not a lock file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return tr("is a device, not a lock file");
  return tr("is no regular file, not a lock file");
}

Look look(const std::string& path) {
  Look l;
  // Looked at before it is opened: a device is never opened (on a real
  // serial port an open raises its modem lines), nor a FIFO waited on.
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return l;
    l.kind = Look::Kind::Busy;
    l.note = tr("cannot be read: %s", {posix::systemText(errno)});
    return l;
  }
  if (!S_ISREG(named.st_mode)) {
    l.kind = Look::Kind::Busy;
    l.note = noLockFile(named.st_mode);
    return l;
  }
  // Not followed, and never a wait, should another file take the name
  // between the look and the open; which is then seen for what it is.
  l.file = posix::Descriptor(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  const int fd = l.file.get();
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return l;
    l.kind = Look::Kind::Busy;
    l.note = tr("cannot be read: %s", {posix::systemText(e)});
    return l;
  }
  if (::fstat(fd, &l.st) != 0 || !S_ISREG(l.st.st_mode) || !posix::sameFile(l.st, named)) {
    l.kind = Look::Kind::Busy;
    l.note = noLockFile(l.st.st_mode);
    return l;
  }
  char buf[256];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    l.kind = Look::Kind::Busy;
    l.note = tr("cannot be read");
    return l;
  }
  l.kind = Look::Kind::Lock;
  l.bytes.assign(buf, static_cast<std::size_t>(n));
  return l;
}

// Whether the file now at `path` is the lock that was looked at: the same
// file (whose number no other file can have while the look holds it open)
// with the same bytes, as another program may have written its own lock
// into it.
bool stillTheSame(const std::string& path, const Look& judged) {
  const Look now = look(path);
  return now.kind == Look::Kind::Lock && posix::sameFile(now.st, judged.st) &&
         now.st.st_size == judged.st.st_size && now.bytes == judged.bytes;
}

// Made within the last few seconds. A time ahead of the clock does not
// make a lock young (a second ahead is the clocks' grain): a lock with a
// time in 2099 would otherwise count as being written until then.
bool young(const struct stat& st) {
  const auto age = std::time(nullptr) - st.st_mtime;
  return age >= -1 && age < kYoungLockSeconds;
}

// "LTMP.<pid>.<random>": a temporary name in the lock folder that no other
// program can foresee (and make first), which tells a later run whose it was.
std::string temporaryName() {
  return "LTMP." + std::to_string(::getpid()) + "." + posix::randomLetters(12);
}

// Puts a lock moved aside back at its name, unless the name is taken again;
// either way the name aside is gone.
void putBack(const std::string& aside, const std::string& path) {
  ::link(aside.c_str(), path.c_str());  // a newer lock at the name stays: this one then goes
  ::unlink(aside.c_str());              // ours to remove: a second name, or what was moved
}

// Removes the temporary files (LTMP.<pid>...) of processes that are gone.
void removeLeftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;  // nothing to clean where nothing can be listed
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with("LTMP.")) continue;
    long pid = 0;
    std::size_t i = 5;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid <= kLargestPid) {
      pid = pid * 10 + (name[i++] - '0');
    }
    if (i == 5 || (i < name.size() && name[i] != '.')) continue;
    if (pid == ::getpid() || processAlive(static_cast<pid_t>(pid))) continue;
    // Another user's leftover in the sticky lock folder stays: not ours to remove.
    ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);  // a listing, read only: its close has nothing to report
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
    if (pid > 0 && pid <= kLargestPid) {
      holder.pid = pid;
      return holder;
    }
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t i = 0;
  while (i < bytes.size() && blank(bytes[i])) ++i;
  // A number beyond any process (4294967297, say, which would wrap to 1) is
  // no process number: the lock is garbage.
  long pid = 0;
  const std::size_t digits = i;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && pid <= kLargestPid) {
    pid = pid * 10 + (bytes[i++] - '0');
  }
  if (i == digits || pid <= 0 || pid > kLargestPid || (i < bytes.size() && !blank(bytes[i]))) {
    return std::nullopt;
  }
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

std::optional<pid_t> flockHolder(dev_t device, ino_t inode) {
  // "3: FLOCK  ADVISORY  WRITE 812 00:1a:3 0 EOF"; a waiter's line has "->" after its number.
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    char type[16] = "";
    long pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long number = 0;
    if (line.find("->") != std::string::npos) continue;
    if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %x:%x:%lu", type, &pid, &major, &minor,
                    &number) == 5 &&
        std::string_view(type) == "FLOCK" && major == ::major(device) && minor == ::minor(device) &&
        number == inode && pid > 0) {
      return static_cast<pid_t>(pid);
    }
  }
  return std::nullopt;
}

UucpLock::Result UucpLock::acquire(std::string_view devicePath, LockHolder& holder) {
  release();
  removeLeftovers(folder_);
  const std::string name = lockFileName(devicePath);
  const std::string path = folder_ + "/" + name;
  // A few passes at most: another pass follows only when another program
  // made or removed a lock between our look and our step.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Look l = look(path);
    if (l.kind == Look::Kind::Busy) {
      holder = {};
      holder.note = l.note;
      return Result::Busy;
    }
    if (l.kind == Look::Kind::Lock) {
      const auto owner = parseLockFile(l.bytes);
      if (owner && owner->pid != ::getpid() && processAlive(owner->pid)) {
        holder = *owner;
        if (holder.program.empty()) holder.program = processName(holder.pid);
        return Result::Busy;
      }
      if (!owner && young(l.st)) {
        holder = {};
        holder.note = tr("holds no process number yet (its maker may be writing it)");
        return Result::Busy;
      }
      // Stale. Renamed aside first, so that what is removed is what was
      // judged: a lock another program made meanwhile, or wrote into the
      // judged file, goes back. A lock another user made in the sticky lock
      // folder cannot be moved; the port is then used without a lock.
      const std::string aside = folder_ + "/" + temporaryName() + "." + name;
      if (::rename(path.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) continue;
        return Result::Unlockable;
      }
      if (!stillTheSame(aside, l)) {
        putBack(aside, path);
        continue;
      }
      ::unlink(aside.c_str());  // ours to remove: it holds the stale lock
    }

    const posix::FileSizeSignalIgnored sizeSignal;  // a write beyond `ulimit -f` fails instead
    std::string temp;
    posix::Descriptor made;
    for (int tries = 0; tries < 10 && made.get() < 0; ++tries) {
      temp = folder_ + "/" + temporaryName();
      made = posix::Descriptor(
          ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (made.get() < 0 && errno != EEXIST) break;
    }
    if (made.get() < 0) return Result::Unlockable;
    const int fd = made.get();
    char content[16];
    const int length =
        std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
    const bool written =
        ::write(fd, content, static_cast<std::size_t>(length)) == length && ::fchmod(fd, 0644) == 0;
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temp.c_str());  // ours; the lock is its other name, or nothing was made
    if (linked) {
      path_ = path;
      held_ = std::move(made);  // held open: its inode number stays ours to the release
      content_.assign(content, static_cast<std::size_t>(length));
      return Result::Acquired;
    }
    if (!written || linkError != EEXIST) return Result::Unlockable;
  }
  return Result::Busy;
}

void UucpLock::release() {
  if (path_.empty()) return;
  // Only our own lock: never one that took its name after ours was removed,
  // even one holding the same process number (that of a process in another
  // pid namespace). Ours is held open, so no other file has its number; it
  // is moved aside before it is judged, so that what is removed is what
  // was judged.
  struct stat own {};
  const std::string aside = folder_ + "/" + temporaryName();
  if (::fstat(held_.get(), &own) == 0 && ::rename(path_.c_str(), aside.c_str()) == 0) {
    const Look l = look(aside);
    if (l.kind == Look::Kind::Lock && posix::sameFile(l.st, own) && l.bytes == content_) {
      ::unlink(aside.c_str());  // ours
    } else {
      putBack(aside, path_);
    }
  }
  held_ = posix::Descriptor();
  path_.clear();
}

}  // namespace kwv
