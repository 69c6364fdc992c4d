// Preloaded into a program under test, fails a read as a failing disk
// does: the N-th read (KWV_FAIL_READ_AT, default 2) of the file named in
// KWV_FAIL_READ gives EIO. Every other read goes through.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shim_target.h"

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  static int reads = 0;
  if (isTargetFile(fd, std::getenv("KWV_FAIL_READ"))) {
    const char* at = std::getenv("KWV_FAIL_READ_AT");
    if (++reads == (at ? std::atoi(at) : 2)) {
      errno = EIO;
      return -1;
    }
  }
  return real(fd, buf, count);
}
