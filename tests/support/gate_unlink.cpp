// Preloaded into a program under test, holds its first removal of a lock
// file at a gate, so that a test can act between the program's look at a
// stale lock and its removal of it: the first unlink of a path holding
// KWV_GATE_MATCH makes the file KWV_GATE_DIR/waiting and waits (up to 10 s)
// until the test makes KWV_GATE_DIR/go. Every other unlink goes through.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int unlink(const char* path) {
  using Unlink = int (*)(const char*);
  static const auto real = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
  static bool gated = false;
  const char* match = std::getenv("KWV_GATE_MATCH");
  const char* dir = std::getenv("KWV_GATE_DIR");
  if (!gated && match && dir && std::strstr(path, match)) {
    gated = true;
    const std::string waiting = std::string(dir) + "/waiting";
    const std::string go = std::string(dir) + "/go";
    const int fd = open(waiting.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    for (int i = 0; i < 2000 && access(go.c_str(), F_OK) != 0; ++i) usleep(5000);
  }
  return real(path);
}
