// For the recording shims: a line appended to the log file a variable names.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

// Appends `line` (with its line end) to the file that the environment
// variable `variable` names, when it names one. The file is opened by the
// system call itself, so that a shim that wraps open() never records its
// own log; the caller's errno stays as it was.
inline void appendToLog(const char* variable, std::string_view line) {
  const char* log = std::getenv(variable);
  if (!log) return;
  const int saved = errno;
  const int fd = static_cast<int>(
      ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (fd >= 0) {
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
  }
  errno = saved;
}
