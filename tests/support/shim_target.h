// For the fault shims: whether a descriptor is open on the file a shim's
// variable names (the path as the kernel gives it in /proc/self/fd).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>

inline bool isTargetFile(int fd, const char* target) {
  if (!target) return false;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 && static_cast<size_t>(n) == std::strlen(target) &&
         std::memcmp(path, target, static_cast<size_t>(n)) == 0;
}
