/*
 * Moves the process into a mount namespace of its own and binds /dev/null over each /dev/ttyS*
 * there, so that programs it starts afterwards find no serial port at those paths. A user other
 * than root needs a user namespace as well, which a process with several threads cannot enter. The
 * first step that fails is returned as text; an empty string means success.
 */
#include "no_serial_ports.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kwv::test {
namespace {

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

bool writeFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The stream buffers, so a refusal by the kernel shows only after the flush.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

std::string hideSerialPorts() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
  } else {
    const auto uid = std::to_string(::getuid());
    const auto gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWUSER)");
    // Without privileges, the kernel accepts a gid_map only after setgroups is denied, so the
    // order matters.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", uid + " " + uid + " 1\n") ||
        !writeFile("/proc/self/gid_map", gid + " " + gid + " 1\n")) {
      return failed("mapping this user into its namespace");
    }
  }
  // What is bound here stays here.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failed("making the mounts private");
  }
  struct stat null {};
  if (::stat("/dev/null", &null) != 0) return failed("/dev/null");
  std::vector<std::string> ports;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    if (entry.path().filename().string().starts_with("ttyS")) ports.push_back(entry.path());
  }
  if (ec) return "listing /dev: " + ec.message();
  for (const std::string& port : ports) {
    if (::mount("/dev/null", port.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return failed("binding /dev/null over " + port);
    }
    // Equal device numbers show that the path now leads to /dev/null.
    struct stat st {};
    if (::stat(port.c_str(), &st) != 0 || st.st_rdev != null.st_rdev) {
      return port + " is still a serial port after the bind";
    }
  }
  return {};
}

}  // namespace kwv::test
