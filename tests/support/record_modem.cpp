// Preloaded into a program under test, records what it does to a port, one
// line each, appended to the file named in KWV_MODEM_LOG: each change it
// asks of the modem lines (DTR, RTS), "TIOCMBIC", "TIOCMBIS" or "TIOCMSET",
// and each open of the port named in KWV_MODEM_PORT, "open" or, when the
// system refused it, "open refused: EBUSY" (or the error's number). The
// open itself raises a real port's DTR and RTS. Every call goes through
// unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shim_log.h"
namespace {

void record(const std::string& line) { appendToLog("KWV_MODEM_LOG", line); }

mode_t modeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  using Open = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  const int fd = real(path, flags, mode);
  const char* port = std::getenv("KWV_MODEM_PORT");
  if (port && std::strcmp(port, path) == 0) {
    const int code = errno;
    record(fd >= 0         ? "open\n"
           : code == EBUSY ? "open refused: EBUSY\n"
                           : "open refused: " + std::to_string(code) + "\n");
    errno = code;
  }
  return fd;
}

// The same call under its other name (open and open64 are one on 64-bit Linux).
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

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
  if (name) record(name);
  return real(fd, request, argument);
}
