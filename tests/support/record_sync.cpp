// Preloaded into a program under test, records in order the calls that
// make a file's content and name durable, one line each, appended to the
// file named in KWV_SYNC_LOG: "fsync PATH" (the path of the descriptor),
// "rename FROM TO" and "link FROM TO" (paths made whole from their folder
// descriptors). Every call goes through unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shim_log.h"
namespace {

std::string pathOfDescriptor(int fd) {
  if (fd == AT_FDCWD) fd = -1;
  char link[64];
  std::snprintf(link, sizeof link, fd < 0 ? "/proc/self/cwd" : "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("?");
}

std::string pathAt(int folder, const char* name) {
  if (name[0] == '/') return name;
  return pathOfDescriptor(folder) + "/" + name;
}

void record(const std::string& line) { appendToLog("KWV_SYNC_LOG", line + "\n"); }

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto call = real<int (*)(int)>("fsync");
  record("fsync " + pathOfDescriptor(fd));
  return call(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto call = real<int (*)(const char*, const char*)>("rename");
  record("rename " + pathAt(AT_FDCWD, from) + " " + pathAt(AT_FDCWD, to));
  return call(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static const auto call = real<int (*)(int, const char*, int, const char*)>("renameat");
  record("rename " + pathAt(fromFolder, from) + " " + pathAt(toFolder, to));
  return call(fromFolder, from, toFolder, to);
}

extern "C" int link(const char* from, const char* to) {
  static const auto call = real<int (*)(const char*, const char*)>("link");
  record("link " + pathAt(AT_FDCWD, from) + " " + pathAt(AT_FDCWD, to));
  return call(from, to);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static const auto call = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  record("link " + pathAt(fromFolder, from) + " " + pathAt(toFolder, to));
  return call(fromFolder, from, toFolder, to, flags);
}
