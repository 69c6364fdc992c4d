// Preloaded into a program under test, holds its first removal or rename
// of a lock file at a gate, so that a test can act between the program's
// look at a lock and its step on it: the first call named in KWV_GATE_CALL
// ("unlink", the default, or "rename") on a path holding KWV_GATE_MATCH
// makes the file KWV_GATE_DIR/waiting and waits (up to 10 s) until the test
// makes KWV_GATE_DIR/go. Every other call goes through.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void gate(const char* call, const char* path) {
  static bool gated = false;
  const char* wanted = std::getenv("KWV_GATE_CALL");
  const char* match = std::getenv("KWV_GATE_MATCH");
  const char* dir = std::getenv("KWV_GATE_DIR");
  if (gated || !match || !dir || std::strcmp(wanted ? wanted : "unlink", call) != 0 ||
      !std::strstr(path, match)) {
    return;
  }
  gated = true;
  const std::string waiting = std::string(dir) + "/waiting";
  const std::string go = std::string(dir) + "/go";
  const int fd = open(waiting.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  for (int i = 0; i < 2000 && access(go.c_str(), F_OK) != 0; ++i) usleep(5000);
}

}  // namespace

extern "C" int unlink(const char* path) {
  using Unlink = int (*)(const char*);
  static const auto real = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
  gate("unlink", path);
  return real(path);
}

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  gate("rename", from);
  return real(from, to);
}
