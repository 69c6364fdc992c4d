// Preloaded into a program under test, plays a slow scheduler: each call
// named in KWV_DELAY_CALLS (a comma list of flock, read, pread, pwrite,
// ftruncate, fsync, renameat, linkat; "all" for every one) waits
// KWV_DELAY_US microseconds before it is made, or with KWV_DELAY_RANDOM=1 a
// random time up to that; with KWV_DELAY_FIRST=1 only the first call of
// each name waits, and the file KWV_DELAY_MARK (where named) is made as
// that wait begins, so that a test knows the program got there. Every other
// call goes through at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

void delayBefore(const char* call) {
  const char* calls = std::getenv("KWV_DELAY_CALLS");
  const char* us = std::getenv("KWV_DELAY_US");
  if (!calls || !us) return;
  const std::size_t n = std::strlen(call);
  bool named = std::strcmp(calls, "all") == 0;
  for (const char* at = std::strstr(calls, call); at && !named; at = std::strstr(at + 1, call)) {
    named = (at == calls || at[-1] == ',') && (at[n] == ',' || at[n] == '\0');
  }
  if (!named) return;
  if (const char* first = std::getenv("KWV_DELAY_FIRST"); first && *first == '1') {
    static thread_local char waited[256];  // the names that waited once, each after a comma
    const std::string_view seen = waited;
    if (seen.find("," + std::string(call) + ",") != std::string_view::npos) return;
    if (seen.size() + n + 2 < sizeof waited) {
      std::strcat(waited, seen.empty() ? "," : "");
      std::strcat(waited, call);
      std::strcat(waited, ",");
    }
    if (const char* mark = std::getenv("KWV_DELAY_MARK")) {
      const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) close(fd);
    }
  }
  long wait = std::atol(us);
  if (const char* random = std::getenv("KWV_DELAY_RANDOM"); random && *random == '1') {
    static thread_local std::minstd_rand draw(static_cast<unsigned>(getpid()) * 2654435761u ^
                                              static_cast<unsigned>(clock()));
    wait = static_cast<long>(draw() % static_cast<unsigned long>(wait + 1));
  }
  timespec pause{wait / 1'000'000, (wait % 1'000'000) * 1000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int flock(int fd, int operation) {
  static const auto next = real<int (*)(int, int)>("flock");
  delayBefore("flock");
  return next(fd, operation);
}

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static const auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  delayBefore("read");
  return next(fd, buf, count);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  static const auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  delayBefore("pread");
  return next(fd, buf, count, offset);
}

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  return pread64(fd, buf, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  delayBefore("pwrite");
  return next(fd, buf, count, offset);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  return pwrite64(fd, buf, count, offset);
}

extern "C" int ftruncate64(int fd, off_t length) {
  static const auto next = real<int (*)(int, off_t)>("ftruncate64");
  delayBefore("ftruncate");
  return next(fd, length);
}

extern "C" int ftruncate(int fd, off_t length) { return ftruncate64(fd, length); }

extern "C" int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  delayBefore("fsync");
  return next(fd);
}

extern "C" int renameat(int from, const char* old, int to, const char* name) {
  static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  delayBefore("renameat");
  return next(from, old, to, name);
}

extern "C" int linkat(int from, const char* old, int to, const char* name, int flags) {
  static const auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  delayBefore("linkat");
  return next(from, old, to, name, flags);
}
