// Files on Linux. A save normally writes a new file beside the old one and
// renames it over it; where that would break the file's hard links or its
// ownership, or the folder takes no new file, it writes in place instead
// (file_io.cpp).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
      return {FileFailure::TooLarge, "file too large for the limit"};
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

// SIGXFSZ would end the process at a write beyond its file size limit; while
// a file is written it is ignored, and the write fails with EFBIG instead
// ("file too large for the limit"). A handler of the program's own stays.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    changed_ = ::sigaction(SIGXFSZ, nullptr, &earlier_) == 0 && earlier_.sa_handler == SIG_DFL &&
               ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
  }
  ~FileSizeSignalIgnored() {
    if (changed_) ::sigaction(SIGXFSZ, &earlier_, nullptr);  // as the system gave it: cannot fail
  }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction earlier_ {};
  bool changed_ = false;
};

FileResult failed(FileError error) { return FileResult::failed(std::move(error)); }

FileResult changed() {
  return FileResult::failed(FileFailure::Changed, "the file changed while it was being saved");
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder, opened to work in it by name (links on the way followed by the kernel).
os::File openFolder(const std::filesystem::path& folder) {
  return os::File(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// A new file in the folder with a name of its own beside `name`, made with
// `mode` (less the umask, which the system applies).
int createBeside(int folder, const std::string& name, mode_t mode, std::string& temp) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    temp = "." + name + "." + suffix;
    const int fd =
        ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// So that a power cut after the rename does not lose the new file's name.
void syncFolder(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename has happened: an unsynced folder changes nothing of it
  ::fsync(fd);         // as above
  ::close(fd);         // read-only: nothing to lose
}

// Gives the new file the old one's extended attributes (its ACL and
// security label among them); false when one cannot be given.
bool copyAttributes(int from, int to) {
  const auto listed = ::flistxattr(from, nullptr, 0);
  if (listed <= 0) return listed == 0 || errno == ENOTSUP;
  std::string names(static_cast<std::size_t>(listed), '\0');
  const auto n = ::flistxattr(from, names.data(), names.size());
  if (n < 0) return false;
  names.resize(static_cast<std::size_t>(n));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    const auto size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) return false;
    std::string value(static_cast<std::size_t>(size), '\0');
    const auto got = ::fgetxattr(from, name, value.data(), value.size());
    if (got < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      return false;
    }
  }
  return true;
}

// The file still holds `old` and still has its name in the folder.
bool unchanged(int file, const struct stat& st, int folder, const std::string& name,
               std::string_view old) {
  struct stat now {};
  if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, st)) {
    return false;
  }
  std::string bytes(old.size() + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const auto n = ::pread(file, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == old.size() && std::string_view(bytes.data(), got) == old;
}

enum class Replaced { Done, Failed, KeepsNotAll };

// The new content in a new file beside the old, renamed over it once the
// old one is seen to hold still what was read. When the new file cannot be
// given the old one's owner, group or attributes, nothing is done.
Replaced replaceByRename(int folder, const std::string& name, int oldFile, const struct stat& old,
                         std::string_view bytes, std::string_view oldBytes, FileResult& result) {
  std::string temp;
  os::File out(createBeside(folder, name, 0600, temp));
  if (!out.isOpen()) {
    const FileError e = lastError();
    result = FileResult::failed(e.kind, "cannot make a file in its folder: " + e.message);
    return Replaced::Failed;
  }
  const int fd = static_cast<int>(out.handle());
  // The new file is ours, made above: its removal cannot fail but for a
  // folder taken away meanwhile, which leaves nothing of ours to undo.
  const auto remove = [&] { ::unlinkat(folder, temp.c_str(), 0); };
  const auto fail = [&](FileResult why) {
    result = std::move(why);
    remove();
    return Replaced::Failed;
  };
  struct stat made {};
  ::fstat(fd, &made);  // a descriptor just opened: fstat cannot fail on it
  if (((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
       ::fchown(fd, old.st_uid, old.st_gid) != 0) ||
      ::fchmod(fd, old.st_mode & 07777) != 0 || !copyAttributes(oldFile, fd)) {
    remove();
    return Replaced::KeepsNotAll;
  }
  if (auto e = out.writeAt(0, bytes); e.kind != FileFailure::None) return fail(failed(e));
  if (auto e = out.sync(); e.kind != FileFailure::None) return fail(failed(e));
  if (auto e = out.close(); e.kind != FileFailure::None) return fail(failed(e));
  if (!unchanged(oldFile, old, folder, name, oldBytes)) return fail(changed());
  if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) return fail(failed(lastError()));
  syncFolder(folder);
  return Replaced::Done;
}

// A file that is not there yet: made under a temporary name in its folder
// and linked to its name, which fails if anything took the name meanwhile.
// A link at the name is not followed: a dangling one is refused.
FileResult createNew(const std::filesystem::path& path, std::string_view bytes) {
  const os::File folder = openFolder(path.parent_path());
  const std::string name = path.filename().string();
  if (!folder.isOpen()) return failed(lastError());
  const int dir = static_cast<int>(folder.handle());
  std::string temp;
  os::File out(createBeside(dir, name, 0666, temp));
  if (!out.isOpen()) {
    const FileError e = lastError();
    return FileResult::failed(e.kind, "cannot make a file in its folder: " + e.message);
  }
  FileError e = out.writeAt(0, bytes);
  if (e.kind == FileFailure::None) e = out.sync();
  if (e.kind == FileFailure::None) e = out.close();
  int linked = e.kind == FileFailure::None ? ::linkat(dir, temp.c_str(), dir, name.c_str(), 0) : 0;
  if (e.kind == FileFailure::None && linked != 0 &&
      (errno == EPERM || errno == ENOTSUP || errno == EMLINK)) {
    // A file system without hard links: renamed, once the name is seen free.
    struct stat st {};
    linked = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                 ? (errno = EEXIST, -1)
                 : ::renameat(dir, temp.c_str(), dir, name.c_str());
  }
  const int linkError = errno;
  ::unlinkat(dir, temp.c_str(), 0);  // ours; gone already after a rename
  if (e.kind != FileFailure::None) return failed(std::move(e));
  if (linked != 0) {
    struct stat st {};
    if (linkError == EEXIST && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      return FileResult::failed(FileFailure::NotAFile,
                                "a symbolic link to a file that does not exist, not followed");
    }
    return linkError == EEXIST ? changed() : failed(systemError(linkError));
  }
  syncFolder(dir);
  return FileResult::done();
}

}  // namespace

FileResult writeFile(const std::filesystem::path& path, std::string_view bytes,
                     const std::optional<std::string>& old) {
  const FileSizeSignalIgnored sizeSignal;
  if (!old) return createNew(path, bytes);

  // The path as given, links followed by the kernel (whose protections then
  // hold); from here on the open file, and the folder it really is in.
  os::File file;
  if (auto e = os::openToRead(path, file); e.kind != FileFailure::None) {
    return e.kind == FileFailure::Missing ? changed() : failed(std::move(e));
  }
  const int fd = static_cast<int>(file.handle());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return FileResult::failed(FileFailure::NotAFile, std::string(kNotARegularFile));
  }
  if ((st.st_mode & 0222) == 0) {
    return FileResult::failed(FileFailure::ReadOnly, std::string(kReadOnlyFile));
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::read_symlink(self, ec);
  if (ec || !real.is_absolute()) return changed();  // no longer has a name
  const os::File folder = openFolder(real.parent_path());
  const std::string name = real.filename().string();
  const int dir = static_cast<int>(folder.handle());
  struct stat named {};
  if (!folder.isOpen() || ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameFile(named, st)) {
    return changed();
  }
  if (::faccessat(dir, name.c_str(), W_OK, AT_EACCESS) != 0) return failed(lastError());

  // A rename would give the name a new file: other names of the old one
  // would keep the old content. A folder that takes no new file (read-only,
  // or sticky and the file another user's) leaves writing in place, and so
  // does a file whose owner or attributes a new file cannot be given.
  struct stat folderStat {};
  const bool sticky = ::fstat(dir, &folderStat) == 0 && (folderStat.st_mode & S_ISVTX);
  const bool renameKeepsTheFile = st.st_nlink == 1 &&
                                  ::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0 &&
                                  !(sticky && st.st_uid != ::geteuid() && ::geteuid() != 0);
  if (renameKeepsTheFile) {
    FileResult result;
    if (replaceByRename(dir, name, fd, st, bytes, *old, result) != Replaced::KeepsNotAll) {
      return result;
    }
  }
  // The same file again, opened for writing through the open one.
  return writeInPlace(self, bytes, *old);
}

}  // namespace kwv
