// Preloaded into a program under test, fails a read as a failing disk
// does: the N-th read (KWV_FAIL_READ_AT, default 2) of the file named in
// KWV_FAIL_READ, by read or pread, gives EIO. Every other read goes
// through.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shim_target.h"

namespace {

bool failsNow(int fd) {
  static int reads = 0;
  if (!isTargetFile(fd, std::getenv("KWV_FAIL_READ"))) return false;
  const char* at = std::getenv("KWV_FAIL_READ_AT");
  if (++reads != (at ? std::atoi(at) : 2)) return false;
  errno = EIO;
  return true;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  return failsNow(fd) ? -1 : real(fd, buf, count);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  using Read = ssize_t (*)(int, void*, size_t, off_t);
  static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "pread64"));
  return failsNow(fd) ? -1 : real(fd, buf, count, offset);
}

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  return pread64(fd, buf, count, offset);
}
