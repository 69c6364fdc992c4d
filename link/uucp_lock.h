// UUCP lock files: the convention by which programs on Linux that use a
// serial port say so, a file LCK..<device> in /var/lock that holds the
// holder's process number ("%10d\n", sometimes followed by program and user,
// or in old programs the number as 4 binary bytes).
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

namespace kwv {

inline constexpr std::string_view kLockFolder = "/var/lock";

// The lock file's name for a device path: "/dev/ttyUSB0" gives "LCK..ttyUSB0",
// "/dev/pts/3" gives "LCK..pts_3"; a path outside /dev uses its last part.
std::string lockFileName(std::string_view devicePath);

struct LockHolder {
  pid_t pid = 0;
  std::string program;  // from the lock file or /proc; may be empty
};

// What a lock file holds: its process and, in the long ASCII form, its
// program; nothing when no process number can be read from it.
std::optional<LockHolder> parseLockFile(std::string_view bytes);

// Whether a process is alive: kill(pid, 0) succeeds, or fails only because
// the process belongs to another user.
bool processAlive(pid_t pid);

// The name the kernel gives a running process, or empty.
std::string processName(pid_t pid);

// A lock file of this process on a device, held from its acquisition to its
// release (or destruction).
class UucpLock {
 public:
  enum class Result { Acquired, Busy, Unlockable };

  explicit UucpLock(std::string folder = std::string(kLockFolder)) : folder_(std::move(folder)) {}
  ~UucpLock() { release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // A lock file of a living process other than this one means Busy (and
  // `holder` says who); it is never removed. A lock whose process is gone is
  // removed. The own lock file is made atomically: written under a
  // temporary name and linked to the lock's name. Unlockable when the folder
  // does not let this user make or clear a lock: the port may then be used
  // without a lock file of its own.
  Result acquire(std::string_view devicePath, LockHolder& holder);

  // Removes the own lock file, if there is one.
  void release();

 private:
  std::string folder_;
  std::string path_;  // the own lock file while held
};

}  // namespace kwv
