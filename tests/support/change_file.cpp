// Preloaded into a program under test, plays another program that writes
// to a file while it is being saved: the first time a read of the file
// named in KWV_CHANGE_FILE (by read or pread) reaches its end, a line is
// added to the file (KWV_CHANGE_TEXT, or "[Other]\nWriter=another
// program\n").
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shim_target.h"

namespace {

void changeAtTheEnd(int fd, ssize_t got, size_t count) {
  static bool changed = false;
  const char* target = std::getenv("KWV_CHANGE_FILE");
  if (got != 0 || count == 0 || changed || !isTargetFile(fd, target)) return;
  changed = true;
  const char* text = std::getenv("KWV_CHANGE_TEXT");
  if (!text) text = "[Other]\nWriter=another program\n";
  const int other = open(target, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (other >= 0) {
    if (write(other, text, std::strlen(text)) < 0) std::perror("change_file");
    close(other);
  }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  const ssize_t got = real(fd, buf, count);
  changeAtTheEnd(fd, got, count);
  return got;
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  using Read = ssize_t (*)(int, void*, size_t, off_t);
  static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "pread64"));
  const ssize_t got = real(fd, buf, count, offset);
  changeAtTheEnd(fd, got, count);
  return got;
}

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  return pread64(fd, buf, count, offset);
}
