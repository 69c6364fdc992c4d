// Preloaded into a program under test, refuses every change of its
// capabilities (capset) with EPERM, as a system that lets no process give
// up a capability even for a moment would. Every other system call goes
// through unchanged.
#include <dlfcn.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>

extern "C" long syscall(long number, ...) {
  using Syscall = long (*)(long, ...);
  static const auto real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
  if (number == SYS_capset) {
    errno = EPERM;
    return -1;
  }
  va_list args;
  va_start(args, number);
  long a[6];
  for (auto& arg : a) arg = va_arg(args, long);
  va_end(args);
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
