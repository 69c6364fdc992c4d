// What the Linux parts of the port and file layers share of the system's
// calls: open descriptors, a file's identity, unforeseeable names for
// temporary files, and writes that a file size limit fails instead of
// ending the process.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <string>
#include <utility>

namespace kwv::posix {

// A descriptor, closed on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);  // unchecked: a checked close came first where it matters
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whether two looks at a file saw the same file: its device and inode.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `count` letters and digits from the system's random source, for a
// temporary file's name that no other user can foresee and make first;
// never a wait for the kernel's random pool.
std::string randomLetters(int count);

// SIGXFSZ would end the process at a write beyond its file size limit
// (ulimit -f); while one of these lives it is ignored, and the write fails
// with EFBIG instead. A handler of the program's own stays.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction earlier_ {};
  bool changed_ = false;
};

}  // namespace kwv::posix
