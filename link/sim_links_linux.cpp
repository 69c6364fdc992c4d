/*
 * Publishes a link as one file per process, named by process id, and reads such files back into a
 * sorted list. An exclusive flock on the entry's open descriptor is the sign of life: the kernel
 * drops it when the process ends, even by a crash, while the file stays behind. The reader tries
 * that lock without waiting, deletes what it can lock and takes the link from the rest.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim_links.h"

namespace kwv {
namespace {

// The user's runtime folder's "kwvsim", or "" where there is no runtime
// folder.
std::string folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime == '/' ? std::string(runtime) + "/kwvsim" : std::string();
}

}  // namespace

SimLinkEntry::SimLinkEntry(const std::string& link) {
  const std::string dir = folder();
  if (dir.empty() || (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)) return;
  file_ = dir + "/" + std::to_string(::getpid());
  // Readers may run in another working directory: from /home/u, "run/../tty0" is stored as
  // /home/u/tty0.
  const std::string absolute = std::filesystem::absolute(link).lexically_normal().string() + "\n";
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Locked before it names the link: a reader never takes a half-written
  // entry for one left behind.
  if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0 ||
      ::write(fd_, absolute.data(), absolute.size()) != static_cast<ssize_t>(absolute.size())) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(file_.c_str());
  }
}

SimLinkEntry::~SimLinkEntry() {
  if (fd_ < 0) return;
  ::unlink(file_.c_str());
  ::close(fd_);
}

std::vector<std::string> runningSimLinks() {
  std::vector<std::string> links;
  const std::string dir = folder();
  std::error_code ec;
  if (dir.empty()) return links;
  // A folder that cannot be opened sets ec and gives no entries, instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    // O_NONBLOCK keeps a FIFO in the folder from stalling the open before the file type is
    // checked.
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      continue;
    }
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      // Nobody holds it: its kwvsim has ended.
      ::unlink(e.path().c_str());
      ::close(fd);
      continue;
    }
    char buf[4096];
    const auto n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) continue;
    const std::string line(buf, static_cast<std::size_t>(n));
    // Without its newline an entry is incomplete and is skipped.
    if (const auto end = line.find('\n'); end != std::string::npos && end > 0) {
      links.push_back(line.substr(0, end));
    }
  }
  std::sort(links.begin(), links.end());
  return links;
}

}  // namespace kwv
