// Preloaded into a program under test, records each change it asks of a
// port's modem lines (DTR, RTS), one line each, appended to the file named
// in KWV_MODEM_LOG: "TIOCMBIC", "TIOCMBIS" or "TIOCMSET". Every call goes
// through unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

extern "C" int ioctl(int fd, unsigned long request, ...) {
  using Ioctl = int (*)(int, unsigned long, ...);
  static const auto real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  const char* name = request == TIOCMBIC   ? "TIOCMBIC\n"
                     : request == TIOCMBIS ? "TIOCMBIS\n"
                     : request == TIOCMSET ? "TIOCMSET\n"
                                           : nullptr;
  const char* log = std::getenv("KWV_MODEM_LOG");
  if (name && log) {
    const int saved = errno;
    const int out = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      if (write(out, name, std::strlen(name)) < 0) errno = saved;
      close(out);
    }
    errno = saved;
  }
  return real(fd, request, argument);
}
