// Files on Linux. A save normally writes a new file beside the old one and
// renames it over it; where that would break the file's hard links or its
// ownership, or the folder takes no new file, it writes in place instead
// (file_io.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "file_io.h"
#include "file_os.h"
#include "posix_text.h"

namespace kwv {
namespace {

// The system's reason for an error number, as a file failure.
FileError systemError(int code) {
  FileFailure kind = FileFailure::System;
  switch (code) {
    case ENOENT:
      kind = FileFailure::Missing;
      break;
    case EACCES:
    case EPERM:
      kind = FileFailure::NoRights;
      break;
    case EROFS:
      kind = FileFailure::ReadOnly;
      break;
    case ENOSPC:
    case EDQUOT:
      kind = FileFailure::NoRoom;
      break;
    case EFBIG:
      kind = FileFailure::TooLarge;
      break;
    case EISDIR:
      kind = FileFailure::NotAFile;
      break;
    default:
      break;
  }
  return {kind, posix::systemText(code)};
}

FileError lastError() { return systemError(errno); }

FileError none() { return {}; }

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

namespace os {

File::~File() {
  if (isOpen())
    ::close(fdOf(handle_));  // an unchecked close: a checked one came first where it matters
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::close(fdOf(handle_));  // as in the destructor
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

FileError File::facts(Facts& out) const {
  struct stat st {};
  if (::fstat(fdOf(handle_), &st) != 0) return lastError();
  out.regular = S_ISREG(st.st_mode);
  out.size = static_cast<std::uintmax_t>(st.st_size);
  out.links = st.st_nlink;
  return none();
}

FileError File::read(char* buffer, std::size_t size, std::size_t& got) {
  for (;;) {
    const auto n = ::read(fdOf(handle_), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lastError();
    got = static_cast<std::size_t>(n);
    return none();
  }
}

FileError File::writeAt(std::uintmax_t offset, std::string_view bytes) {
  auto at = static_cast<off_t>(offset);
  while (!bytes.empty()) {
    const auto n = ::pwrite(fdOf(handle_), bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lastError();
    if (n == 0) return systemError(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  return none();
}

FileError File::reserve(std::uintmax_t size) {
  const int e = ::posix_fallocate(fdOf(handle_), 0, static_cast<off_t>(size));
  return e == 0 ? none() : systemError(e);
}

FileError File::truncate(std::uintmax_t size) {
  return ::ftruncate(fdOf(handle_), static_cast<off_t>(size)) == 0 ? none() : lastError();
}

FileError File::sync() { return ::fsync(fdOf(handle_)) == 0 ? none() : lastError(); }

FileError File::close() {
  const int fd = fdOf(handle_);
  handle_ = kNone;
  return ::close(fd) == 0 ? none() : lastError();
}

FileError openToRead(const std::filesystem::path& path, File& file) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {FileFailure::Missing, "no such file"};
    return lastError();
  }
  file = File(fd);
  return none();
}

FileError openToUpdate(const std::filesystem::path& path, File& file) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return lastError();
  file = File(fd);
  return none();
}

}  // namespace os

namespace {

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
  if (fd < 0) return;  // the rename has happened: an unsynced folder changes nothing of it
  ::fsync(fd);         // as above
  ::close(fd);         // read-only: nothing to lose
}

enum class Replaced { Done, Failed, KeepsNoOwner };

// The new content in a new file beside the old, renamed over it. When the
// new file cannot be given the old one's owner and group, nothing is done.
Replaced replaceByRename(const std::filesystem::path& path, std::string_view bytes,
                         const struct stat* old, FileResult& result) {
  std::string temp;
  os::File out(createBeside(path, old ? 0600 : 0666, temp));
  if (!out.isOpen()) {
    const FileError e = lastError();
    result = FileResult::failed(
        e.kind, "cannot make a file in " + folderOf(path).string() + ": " + e.message);
    return Replaced::Failed;
  }
  const int fd = static_cast<int>(out.handle());
  // The new file is ours, made above: its removal cannot fail but for a
  // folder taken away meanwhile, which leaves nothing of ours to undo.
  const auto remove = [&] { ::unlink(temp.c_str()); };
  const auto fail = [&](FileError why) {
    result = FileResult::failed(std::move(why));
    remove();
    return Replaced::Failed;
  };
  if (old) {
    struct stat made {};
    ::fstat(fd, &made);  // a descriptor just opened: fstat cannot fail on it
    if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        ::fchown(fd, old->st_uid, old->st_gid) != 0) {
      remove();
      return Replaced::KeepsNoOwner;
    }
    if (::fchmod(fd, old->st_mode & 07777) != 0) {
      return fail({lastError().kind, "cannot set its permissions"});
    }
  }
  if (auto e = out.writeAt(0, bytes); e.kind != FileFailure::None) return fail(std::move(e));
  if (auto e = out.sync(); e.kind != FileFailure::None) return fail(std::move(e));
  if (auto e = out.close(); e.kind != FileFailure::None) return fail(std::move(e));
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(lastError());
  syncFolder(path);
  return Replaced::Done;
}

}  // namespace

FileResult writeFile(const std::filesystem::path& path, std::string_view bytes,
                     const std::optional<std::string>& old) {
  FileResult result;
  if (!old) {
    replaceByRename(path, bytes, nullptr, result);
    return result;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return FileResult::failed(FileFailure::NotAFile, std::string(kNotARegularFile));
  }
  if ((st.st_mode & 0222) == 0) {
    return FileResult::failed(FileFailure::ReadOnly, std::string(kReadOnlyFile));
  }
  if (!mayUse(path, W_OK)) return FileResult::failed(systemError(EACCES));
  // A rename would give the name a new file: other names of the old one
  // would keep the old content. A folder that takes no new file (read-only,
  // or sticky and the file another user's) leaves writing in place.
  const auto folder = folderOf(path);
  struct stat folderStat {};
  const bool sticky = ::stat(folder.c_str(), &folderStat) == 0 && (folderStat.st_mode & S_ISVTX);
  const bool renameKeepsTheFile = st.st_nlink == 1 && mayUse(folder, W_OK | X_OK) &&
                                  !(sticky && st.st_uid != ::geteuid() && ::geteuid() != 0);
  if (renameKeepsTheFile) {
    if (replaceByRename(path, bytes, &st, result) != Replaced::KeepsNoOwner) return result;
  }
  return writeInPlace(path, bytes, *old);
}

}  // namespace kwv
