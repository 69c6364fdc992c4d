// Files on Linux, on the system's calls: the steps of a save are in
// file_io.cpp. The folder a save works in is held open, and every name is
// taken in it; a new file takes the old one's owner, mode and extended
// attributes (its ACL and security label among them) and is renamed over
// it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_io.h"
#include "file_os.h"
#include "messages.h"
#include "posix_file.h"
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
      return {FileFailure::TooLarge, tr("file too large for the limit")};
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

bool File::isAt(const std::filesystem::path& path) const {
  struct stat open {};
  struct stat named {};
  return ::fstat(fdOf(handle_), &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
         posix::sameFile(open, named);
}

FileError File::facts(Facts& out) const {
  struct stat st {};
  if (::fstat(fdOf(handle_), &st) != 0) return lastError();
  out.regular = S_ISREG(st.st_mode);
  out.folder = S_ISDIR(st.st_mode);
  out.size = static_cast<std::uintmax_t>(st.st_size);
  out.links = st.st_nlink;
  out.readOnly = (st.st_mode & 0222) == 0;
  return none();
}

FileError File::readAt(std::uintmax_t offset, char* buffer, std::size_t size, std::size_t& got) {
  for (;;) {
    const auto n = ::pread(fdOf(handle_), buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lastError();
    got = static_cast<std::size_t>(n);
    return none();
  }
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

Lock::~Lock() {
  if (handle_ != kNone) ::close(fdOf(handle_));  // the lock goes with its last descriptor
}

Lock::Lock(Lock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) ::close(fdOf(handle_));  // as in the destructor
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

FileError Lock::tryTake(const File& file, LockSide side, bool& taken) {
  // The save's exclusive flock is on another descriptor of the same file,
  // whose flock a second one would wait for.
  taken = true;
  if (side == LockSide::WriteInPlace) return none();
  // A second descriptor of the open file, so that the flock lasts as long as
  // this does.
  const int fd = ::fcntl(fdOf(file.handle()), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return lastError();
  *this = Lock();
  handle_ = fd;
  const int operation = (side == LockSide::Read ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return none();
  const int e = errno;
  if (e == EWOULDBLOCK) {
    *this = Lock();
    taken = false;
    return none();
  }
  // A file system that keeps no flocks (or none on a file open only to
  // read, as NFS): taken without one.
  if (e == ENOLCK || e == EOPNOTSUPP || e == EINVAL || e == EBADF) return none();
  *this = Lock();
  return systemError(e);
}

FileError openToRead(const std::filesystem::path& path, File& file) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {FileFailure::Missing, noSuchFile()};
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

// SIGXFSZ ignored while a file is written (posix_file.h).
struct WriteGuard::State {
  posix::FileSizeSignalIgnored sizeSignal;
};

WriteGuard::WriteGuard() : state_(new State) {}

WriteGuard::~WriteGuard() { delete state_; }

}  // namespace os

namespace {

int fdOf(const os::File& file) { return static_cast<int>(file.handle()); }

// A folder, opened to work in it by name (links on the way followed by the kernel).
os::File openFolder(const std::filesystem::path& folder) {
  return os::File(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The names of a file's extended attributes, each ending in a NUL; false
// when they cannot be listed.
bool attributeNames(int fd, std::string& names) {
  names.clear();
  const auto listed = ::flistxattr(fd, nullptr, 0);
  if (listed <= 0) return listed == 0 || errno == ENOTSUP;
  names.assign(static_cast<std::size_t>(listed), '\0');
  const auto n = ::flistxattr(fd, names.data(), names.size());
  if (n < 0) return false;
  names.resize(static_cast<std::size_t>(n));
  return true;
}

bool listed(const std::string& names, const char* name) {
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    if (std::strcmp(names.c_str() + at, name) == 0) return true;
  }
  return false;
}

// Gives the new file exactly the old one's extended attributes (its ACL
// and security label among them): what the new file took from its folder
// (a default ACL) and the old one lacks is taken away. False when one
// cannot be given or taken.
bool copyAttributes(int from, int to) {
  std::string names;
  std::string inherited;
  if (!attributeNames(from, names) || !attributeNames(to, inherited)) return false;
  for (std::size_t at = 0; at < inherited.size(); at = inherited.find('\0', at) + 1) {
    const char* name = inherited.c_str() + at;
    if (!listed(names, name) && ::fremovexattr(to, name) != 0) return false;
  }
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

}  // namespace

namespace os {

Site::~Site() { removeTemporary(); }

FileError Site::forNew(const std::filesystem::path& path) {
  folder_ = openFolder(path.parent_path());
  name_ = path.filename();
  reopen_ = path;
  return folder_.isOpen() ? none() : lastError();
}

FileError Site::forExisting(const std::filesystem::path& path, const File& file,
                            bool& inPlaceOnly) {
  struct stat st {};
  if (::fstat(fdOf(file), &st) != 0) return lastError();
  // From the open descriptor where the system tells its path (/proc), else
  // from the path as given where its last part is the file itself.
  const std::string self = "/proc/self/fd/" + std::to_string(fdOf(file));
  reopen_ = ::access(self.c_str(), F_OK) == 0 ? std::filesystem::path(self) : path;
  const auto namedThere = [&](const std::filesystem::path& at) {
    folder_ = openFolder(at.parent_path());
    name_ = at.filename();
    struct stat named {};
    return folder_.isOpen() &&
           ::fstatat(fdOf(folder_), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           posix::sameFile(named, st);
  };
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::read_symlink(self, ec);
  inPlaceOnly = false;
  if (!(!ec && real.is_absolute() && namedThere(real)) && !namedThere(path)) {
    // Reached only through a link (a deep path, no /proc), or gone.
    struct stat through {};
    if (::stat(path.c_str(), &through) != 0 || !posix::sameFile(through, st)) {
      return {FileFailure::Changed, changedWhileSaving()};
    }
    inPlaceOnly = true;
    return none();
  }
  if (::faccessat(fdOf(folder_), name_.c_str(), W_OK, AT_EACCESS) != 0) return lastError();
  return none();
}

bool Site::renameKeeps(const File& file, const File::Facts& facts) const {
  // A folder that takes no new file (read-only, or sticky and the file
  // another user's) leaves writing in place, and so do other names.
  struct stat st {};
  struct stat folder {};
  if (::fstat(fdOf(file), &st) != 0 || ::fstat(fdOf(folder_), &folder) != 0) return false;
  const bool sticky = (folder.st_mode & S_ISVTX) != 0;
  return facts.links == 1 && ::faccessat(fdOf(folder_), ".", W_OK | X_OK, AT_EACCESS) == 0 &&
         !(sticky && st.st_uid != ::geteuid() && ::geteuid() != 0);
}

FileError Site::createTemporary(File& out, bool forReplacing) {
  // Made with 0600 to replace a file until it has the file's rights; a new
  // file with 0666 less the umask, which the system applies.
  const mode_t mode = forReplacing ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = ".kwv-save." + posix::randomLetters(12);
    const int fd = ::openat(fdOf(folder_), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      out = File(fd);
      temporary_ = name;
      return none();
    }
    if (errno != EEXIST) return lastError();
  }
  return systemError(EEXIST);
}

bool Site::giveRightsOf(const File& file, File& temporary) {
  struct stat old {};
  struct stat made {};
  const int fd = fdOf(temporary);
  if (::fstat(fdOf(file), &old) != 0 || ::fstat(fd, &made) != 0) return false;
  // The mode last: an ACL given or taken away changes the group's bits.
  return !((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
           ::fchown(fd, old.st_uid, old.st_gid) != 0) &&
         copyAttributes(fdOf(file), fd) && ::fchmod(fd, old.st_mode & 07777) == 0;
}

bool Site::stillNames(const File& file) const {
  struct stat st {};
  struct stat now {};
  return ::fstat(fdOf(file), &st) == 0 &&
         ::fstatat(fdOf(folder_), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         posix::sameFile(now, st);
}

Site::Named Site::replace(File&, FileResult& result) {
  if (::renameat(fdOf(folder_), temporary_.c_str(), fdOf(folder_), name_.c_str()) == 0) {
    temporary_.clear();
    return Named::Done;
  }
  // A file bind-mounted over another cannot be renamed over.
  if (errno == EBUSY) return Named::NotPossible;
  result = FileResult::failed(lastError());
  return Named::Failed;
}

Site::Named Site::takeName(FileResult& result) {
  const int dir = fdOf(folder_);
  int linked = ::linkat(dir, temporary_.c_str(), dir, name_.c_str(), 0);
  if (linked != 0 && (errno == EPERM || errno == ENOTSUP || errno == EMLINK)) {
    // A file system without hard links: renamed, once the name is seen free.
    struct stat st {};
    linked = ::fstatat(dir, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                 ? (errno = EEXIST, -1)
                 : ::renameat(dir, temporary_.c_str(), dir, name_.c_str());
    if (linked == 0) temporary_.clear();
  }
  if (linked == 0) return Named::Done;
  const int linkError = errno;
  struct stat st {};
  if (linkError == EEXIST && ::fstatat(dir, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    result = FileResult::failed(FileFailure::NotAFile,
                                tr("a symbolic link to a file that does not exist, not followed"));
  } else if (linkError == EEXIST) {
    result = FileResult::failed(FileFailure::Changed, changedWhileSaving());
  } else {
    result = FileResult::failed(systemError(linkError));
  }
  return Named::Failed;
}

void Site::removeTemporary() {
  if (temporary_.empty()) return;
  // Ours, made by this save: its removal cannot fail but for a folder
  // taken away meanwhile, which leaves nothing of ours to undo. After a
  // link to the name it is the file's second name, removed all the same.
  ::unlinkat(fdOf(folder_), temporary_.c_str(), 0);
  temporary_.clear();
}

FileResult Site::syncNames() {
  removeTemporary();
  // The file has its new content by then; a folder that cannot be flushed
  // leaves it so, but a crash may yet give the name back to the old file.
  const posix::Descriptor fd(::openat(fdOf(folder_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0 && ::fsync(fd.get()) == 0) return FileResult::done();
  return FileResult::doneWithWarning(
      tr("saved, but its folder could not be flushed to the disk (%s): a crash now may give back "
         "the old file",
         {posix::systemText(errno)}));
}

}  // namespace os
}  // namespace kwv
