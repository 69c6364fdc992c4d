// Preloaded into a program under test, fails a write in place as a failing
// disk does, part-way through: on the file named in KWV_FAIL_PWRITE the
// first pwrite writes only half of its bytes, the second fails with EIO,
// and every later one goes through (so the old bytes can be put back).
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shim_target.h"

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static const auto real = reinterpret_cast<Pwrite>(dlsym(RTLD_NEXT, "pwrite"));
  static int writes = 0;
  if (isTargetFile(fd, std::getenv("KWV_FAIL_PWRITE"))) {
    ++writes;
    if (writes == 1 && count > 1) return real(fd, buf, count / 2, offset);
    if (writes == 2) {
      errno = EIO;
      return -1;
    }
  }
  return real(fd, buf, count, offset);
}
