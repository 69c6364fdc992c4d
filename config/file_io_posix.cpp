// Files on Linux. A save normally writes a new file beside the old one and
// renames it over it; where that would break the file's hard links or its
// ownership, or the folder takes no new file, it writes in place instead,
// with room reserved first and the old bytes put back if the write fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "file_io.h"
#include "posix_text.h"

namespace kwv {
namespace {

std::string errorText(int error) { return posix::systemText(error); }

// Closes on every path out.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // Closes now; false when the close reports an error (a write that failed late).
  bool close() {
    const int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};

bool writeAll(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const auto n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

// Reads from `fd` to its end, at most `limit` bytes; false on a read error.
bool readAll(int fd, std::string& out, std::uintmax_t limit) {
  char buf[65536];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      errno = EFBIG;
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

bool mayUse(const std::filesystem::path& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// A new file beside `path` with a name of its own, made with `mode` (less
// the umask, which the system applies).
int createBeside(const std::filesystem::path& path, mode_t mode, std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    name = (folderOf(path) / ("." + path.filename().string() + "." + suffix)).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// So that a power cut after the rename does not lose the new file's name.
void syncFolder(const std::filesystem::path& path) {
  const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename has happened: a folder that cannot be synced changes nothing of it
  ::close(fd);
}

enum class Replaced { Done, Failed, KeepsNoOwner };

// The new content in a new file beside the old, renamed over it. When the
// new file cannot be given the old one's owner and group, nothing is done.
Replaced replaceByRename(const std::filesystem::path& path, std::string_view bytes,
                         const struct stat* old, std::string& error) {
  std::string temp;
  Descriptor out(createBeside(path, old ? 0600 : 0666, temp));
  if (out.fd < 0) {
    error = "cannot make a file in " + folderOf(path).string() + ": " + errorText(errno);
    return Replaced::Failed;
  }
  const auto fail = [&](std::string what) {
    error = std::move(what);
    ::unlink(temp.c_str());
    return Replaced::Failed;
  };
  if (old) {
    struct stat made {};
    ::fstat(out.fd, &made);
    if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        ::fchown(out.fd, old->st_uid, old->st_gid) != 0) {
      ::unlink(temp.c_str());
      return Replaced::KeepsNoOwner;
    }
    if (::fchmod(out.fd, old->st_mode & 07777) != 0) return fail("cannot set its permissions");
  }
  if (!writeAll(out.fd, bytes, 0) || ::fsync(out.fd) != 0) return fail(errorText(errno));
  if (!out.close()) return fail(errorText(errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errorText(errno));
  syncFolder(path);
  return Replaced::Done;
}

// The new content written over the old in the same file. The file must
// still hold `old`; room for a longer content is reserved before the first
// byte changes; a write that fails puts the old bytes back.
bool writeInPlace(const std::filesystem::path& path, std::string_view bytes, std::string_view old,
                  std::string& error) {
  Descriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  std::string now;
  if (file.fd < 0 || !readAll(file.fd, now, kMaxFileBytes)) {
    error = errorText(errno);
    return false;
  }
  if (now != old) {
    error = "the file changed while it was being saved";
    return false;
  }
  const auto oldSize = static_cast<off_t>(old.size());
  const auto newSize = static_cast<off_t>(bytes.size());
  if (newSize > oldSize) {
    if (const int e = ::posix_fallocate(file.fd, 0, newSize); e != 0) {
      [[maybe_unused]] const int undone = ::ftruncate(file.fd, oldSize);
      error = "no room for the new content: " + errorText(e);
      return false;
    }
  }
  if (writeAll(file.fd, bytes, 0) && ::ftruncate(file.fd, newSize) == 0 && ::fsync(file.fd) == 0) {
    if (file.close()) return true;
  }
  error = errorText(errno);
  if (file.fd < 0 || !writeAll(file.fd, old, 0) || ::ftruncate(file.fd, oldSize) != 0 ||
      ::fsync(file.fd) != 0) {
    error += "; its old content could not be put back";
  }
  return false;
}

}  // namespace

FileRead readRegularFile(const std::filesystem::path& path) {
  FileRead r;
  Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (in.fd < 0) {
    r.status = errno == ENOENT ? FileRead::Status::Missing : FileRead::Status::Failed;
    r.error = errno == ENOENT ? "no such file" : errorText(errno);
    return r;
  }
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.error = "not a regular file";
    return r;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) {
    r.error = "the file is larger than 64 MiB, too large for a configuration file";
    return r;
  }
  r.bytes.reserve(static_cast<std::size_t>(st.st_size));
  if (!readAll(in.fd, r.bytes, kMaxFileBytes) || !in.close()) {
    r.bytes.clear();
    r.error = errorText(errno);
    return r;
  }
  r.status = FileRead::Status::Read;
  return r;
}

bool writeFile(const std::filesystem::path& path, std::string_view bytes,
               const std::optional<std::string>& old, std::string& error) {
  if (!old) return replaceByRename(path, bytes, nullptr, error) == Replaced::Done;

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  if ((st.st_mode & 0222) == 0) {
    error = "the file is read-only";
    return false;
  }
  if (!mayUse(path, W_OK)) {
    error = errorText(EACCES);
    return false;
  }
  // A rename would give the name a new file: other names of the old one
  // would keep the old content. A folder that takes no new file (read-only,
  // or sticky and the file another user's) leaves writing in place.
  const auto folder = folderOf(path);
  struct stat folderStat {};
  const bool sticky = ::stat(folder.c_str(), &folderStat) == 0 && (folderStat.st_mode & S_ISVTX);
  const bool renameKeepsTheFile = st.st_nlink == 1 && mayUse(folder, W_OK | X_OK) &&
                                  !(sticky && st.st_uid != ::geteuid() && ::geteuid() != 0);
  if (renameKeepsTheFile) {
    const auto replaced = replaceByRename(path, bytes, &st, error);
    if (replaced != Replaced::KeepsNoOwner) return replaced == Replaced::Done;
  }
  return writeInPlace(path, bytes, *old, error);
}

}  // namespace kwv
