// Preloaded into a program under test, plays a serial port whose output
// takes a while to leave, which a pseudo-terminal never does: after each
// write to a terminal, its queue (TIOCOUTQ) reports a byte still to go and
// tcdrain waits, until KWV_PENDING_MS milliseconds after that write. Then
// both ask the real line.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

namespace {

timespec pendingUntil{};

long long millisecondsLeft() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (pendingUntil.tv_sec - now.tv_sec) * 1000LL +
         (pendingUntil.tv_nsec - now.tv_nsec) / 1'000'000;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  const ssize_t n = real(fd, buf, count);
  const char* pending = std::getenv("KWV_PENDING_MS");
  if (n > 0 && pending && isatty(fd)) {
    clock_gettime(CLOCK_MONOTONIC, &pendingUntil);
    const long long ms = std::atoll(pending);
    pendingUntil.tv_sec += static_cast<time_t>(ms / 1000);
    pendingUntil.tv_nsec += static_cast<long>((ms % 1000) * 1'000'000);
    if (pendingUntil.tv_nsec >= 1'000'000'000) {
      pendingUntil.tv_sec += 1;
      pendingUntil.tv_nsec -= 1'000'000'000;
    }
  }
  return n;
}

extern "C" int ioctl(int fd, unsigned long request, ...) {
  using Ioctl = int (*)(int, unsigned long, void*);
  static const auto real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  const int result = real(fd, request, arg);
  if (result == 0 && request == TIOCOUTQ && millisecondsLeft() > 0) {
    int* queued = static_cast<int*>(arg);
    if (*queued < 1) *queued = 1;
  }
  return result;
}

extern "C" int tcdrain(int fd) {
  using Tcdrain = int (*)(int);
  static const auto real = reinterpret_cast<Tcdrain>(dlsym(RTLD_NEXT, "tcdrain"));
  if (const long long left = millisecondsLeft(); left > 0)
    usleep(static_cast<useconds_t>(left * 1000));
  return real(fd);
}
