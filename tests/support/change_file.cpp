// Preloaded into a program under test, plays another program that writes
// to a file while it is being saved: the first time a read of the file
// named in KWV_CHANGE_FILE reaches its end, a line is added to the file
// (KWV_CHANGE_TEXT, or "[Other]\nWriter=another program\n").
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shim_target.h"

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  static bool changed = false;
  const ssize_t got = real(fd, buf, count);
  const char* target = std::getenv("KWV_CHANGE_FILE");
  if (got == 0 && count > 0 && !changed && isTargetFile(fd, target)) {
    changed = true;
    const char* text = std::getenv("KWV_CHANGE_TEXT");
    if (!text) text = "[Other]\nWriter=another program\n";
    const int other = open(target, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (other >= 0) {
      if (write(other, text, std::strlen(text)) < 0) std::perror("change_file");
      close(other);
    }
  }
  return got;
}
