// Preloaded into a program under test, records each call it makes of the
// kernel's random source, one line each in the file named in
// KWV_RANDOM_LOG: "nonblocking", "insecure" or "blocking", with " EAGAIN"
// when it was told the pool is not ready. With KWV_RANDOM_POOL=unready the
// pool acts as it does early at boot: a nonblocking call fails with
// EAGAIN, and a blocking one waits (here 2 s) before it is served.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shim_log.h"
namespace {

void record(const std::string& line) { appendToLog("KWV_RANDOM_LOG", line); }

}  // namespace

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  using GetRandom = ssize_t (*)(void*, size_t, unsigned int);
  static const auto real = reinterpret_cast<GetRandom>(dlsym(RTLD_NEXT, "getrandom"));
  const char* pool = std::getenv("KWV_RANDOM_POOL");
  const bool unready = pool && std::strcmp(pool, "unready") == 0;
  const std::string kind = (flags & GRND_INSECURE)   ? "insecure"
                           : (flags & GRND_NONBLOCK) ? "nonblocking"
                                                     : "blocking";
  if (unready && kind == "nonblocking") {
    record(kind + " EAGAIN\n");
    errno = EAGAIN;
    return -1;
  }
  record(kind + "\n");
  if (unready && kind == "blocking") sleep(2);
  return real(buffer, length, flags);
}
