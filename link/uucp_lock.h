// UUCP lock files: the convention by which programs on Linux that use a
// serial port say so, a file LCK..<device> in /var/lock that holds the
// holder's process number ("%10d\n", sometimes followed by program and user,
// or in old programs the number as 4 binary bytes).
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

#include "posix_file.h"
#include "serial_port.h"

namespace kwv {

// The lock file's name for a device path: "/dev/ttyUSB0" gives "LCK..ttyUSB0",
// "/dev/pts/3" gives "LCK..pts_3"; a path outside /dev uses its last part.
std::string lockFileName(std::string_view devicePath);

struct LockHolder {
  pid_t pid = 0;        // 0 when the lock names none that can be trusted
  std::string program;  // from the lock file or /proc; may be empty
  std::string note;     // why the lock counts although it names no live process
};

// The largest process number Linux gives (its pid_max can be at most 2^22).
inline constexpr long kLargestPid = 1L << 22;

// A young lock file that holds no process number yet is taken as being
// written for this long; then it is stale.
inline constexpr int kYoungLockSeconds = 5;

// What a lock file holds: its process and, in the long ASCII form, its
// program; nothing when no process number can be read from it, or the
// number is beyond any process.
std::optional<LockHolder> parseLockFile(std::string_view bytes);

// Whether a process is alive: kill(pid, 0) succeeds, or fails only because
// the process belongs to another user.
bool processAlive(pid_t pid);

// The name the kernel gives a running process, or empty.
std::string processName(pid_t pid);

// The process that holds an flock() on the file of this device and inode,
// as /proc/locks tells; nothing when none does.
std::optional<pid_t> flockHolder(dev_t device, ino_t inode);

// A lock file of this process on a device, held from its acquisition to its
// release (or destruction).
class UucpLock {
 public:
  enum class Result { Acquired, Busy, Unlockable };

  explicit UucpLock(std::string folder) : folder_(std::move(folder)) {}
  ~UucpLock() { release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // A lock file of a living process other than this one means Busy (and
  // `holder` says who); it is never removed. So does anything at the lock's
  // name that is no regular file (a link, a FIFO, a folder: never followed
  // or opened to wait), a lock this user may not read, and a young lock
  // without a process number (its maker may be about to write it). A lock
  // whose process is gone is stale: it is renamed aside and removed only if
  // it is still the file that was judged, with the bytes that were judged,
  // so a newer lock is never removed. The own lock file is made atomically:
  // written under a temporary name that holds our process number and a part
  // no one can foresee (LTMP.<pid>.<random>) and linked to the lock's name;
  // such temporary files of processes that are gone are removed.
  // Unlockable when no lock can be made: the folder does not let this user
  // make or clear one, or the write fails (a full disk, a file size limit).
  // The port may then be used without a lock file of its own.
  Result acquire(std::string_view devicePath, LockHolder& holder);

  // Removes the own lock file, if there is one and it is still ours: the
  // same file, holding what we wrote.
  void release();

 private:
  std::string folder_;
  std::string path_;        // the own lock file while held
  posix::Descriptor held_;  // and that file, open
  std::string content_;     // and what we wrote into it
};

}  // namespace kwv
