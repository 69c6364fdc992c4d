// Files on Windows, on the system's calls: the steps of a save are in
// file_io.cpp. A new file, given the old one's attributes, security and
// creation time, takes the old one's place by one rename
// (MoveFileExW with MOVEFILE_REPLACE_EXISTING), which Windows makes at
// once; a file it cannot replace is written in place. A file that is not
// there yet takes its name as a hard link (CreateHardLinkW), which fails
// where another file took the name meanwhile; where the file system has no
// hard links, by a rename of its handle that replaces nothing. File names
// are UTF-8 here and wide strings for the system.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <algorithm>
#include <cwchar>
#include <random>
#include <vector>

#include "file_io.h"
#include "file_os.h"
#include "messages.h"
#include "win32_text.h"

namespace kwv {
namespace {

// The system's reason for an error code, as a file failure.
FileError systemError(DWORD code) {
  FileFailure kind = FileFailure::System;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      kind = FileFailure::Missing;
      break;
    case ERROR_ACCESS_DENIED:
      kind = FileFailure::NoRights;
      break;
    case ERROR_WRITE_PROTECT:
      kind = FileFailure::ReadOnly;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      kind = FileFailure::NoRoom;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {FileFailure::InUse, tr("the file is in use by another program")};
    default:
      break;
  }
  return {kind, win32::systemText(code)};
}

FileError lastError() { return systemError(::GetLastError()); }

FileError none() { return {}; }

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::intptr_t native(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

}  // namespace

namespace os {

File::~File() {
  if (isOpen()) ::CloseHandle(handleOf(handle_));  // a checked close came first where it matters
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::CloseHandle(handleOf(handle_));  // as in the destructor
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

FileError File::facts(Facts& out) const {
  BY_HANDLE_FILE_INFORMATION info{};
  out.regular = ::GetFileType(handleOf(handle_)) == FILE_TYPE_DISK;
  if (!out.regular) return none();
  if (!::GetFileInformationByHandle(handleOf(handle_), &info)) return lastError();
  out.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  out.size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.links = info.nNumberOfLinks;
  out.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return none();
}

FileError File::read(char* buffer, std::size_t size, std::size_t& got) {
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
  if (!::ReadFile(handleOf(handle_), buffer, chunk, &n, nullptr)) return lastError();
  got = n;
  return none();
}

FileError File::readAt(std::uintmax_t offset, char* buffer, std::size_t size, std::size_t& got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
  if (!::ReadFile(handleOf(handle_), buffer, chunk, &n, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF)
      n = 0;
    else
      return lastError();
  }
  got = n;
  return none();
}

FileError File::writeAt(std::uintmax_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!::WriteFile(handleOf(handle_), bytes.data(), chunk, &written, &at)) return lastError();
    if (written == 0) return systemError(ERROR_DISK_FULL);
    bytes.remove_prefix(written);
    offset += written;
  }
  return none();
}

// Windows gives a file its room as it is written.
FileError File::reserve(std::uintmax_t) { return none(); }

FileError File::truncate(std::uintmax_t size) {
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(handleOf(handle_), end, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(handleOf(handle_))) {
    return lastError();
  }
  return none();
}

FileError File::sync() { return ::FlushFileBuffers(handleOf(handle_)) ? none() : lastError(); }

FileError File::close() {
  const HANDLE h = handleOf(handle_);
  handle_ = kNone;
  return ::CloseHandle(h) ? none() : lastError();
}

FileError openToRead(const std::filesystem::path& path, File& file) {
  // Shared for deleting too: a save replaces the file while it holds it open.
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
      return {FileFailure::Missing, noSuchFile()};
    }
    // Windows opens no folder as a file, and says only "access denied".
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (e == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return {FileFailure::NotAFile, aFolder()};
    }
    return systemError(e);
  }
  file = File(native(h));
  return none();
}

FileError openToUpdate(const std::filesystem::path& path, File& file) {
  const HANDLE h =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  file = File(native(h));
  return none();
}

// Windows has no file size limit of a process to guard against.
WriteGuard::WriteGuard() : state_(nullptr) {}

WriteGuard::~WriteGuard() = default;

}  // namespace os

namespace {

// What a file's attributes say of it that a save keeps: hidden, system,
// archive, not indexed. (Read-only is refused before; the rest is the
// system's own.)
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The volume and number of an open file: its identity.
bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return ::GetFileInformationByHandle(h, &info) != 0;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The byte this tool's loads and saves lock to read and to write in place:
// one far beyond any content, so that the lock keeps out no other
// program's reads and writes.
OVERLAPPED farByte() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

// The name of the mutex of saves of the file open at `h`: its final path,
// in capitals as Windows compares names, hashed (FNV-1a) into a name of
// fixed length. Empty where the system tells no path.
std::wstring saveMutexName(HANDLE h) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n + 1);
  }
  std::vector<wchar_t> upper(path.size());
  if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.data(), static_cast<int>(path.size()),
                     upper.data(), static_cast<int>(upper.size())) == 0) {
    upper = path;
  }
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : upper) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
  }
  wchar_t name[64];
  std::swprintf(name, std::size(name), L"Global\\kwv3r5n84h-save-%016llx",
                static_cast<unsigned long long>(hash));
  return name;
}

// "0123456789abcdef"-style letters from the system's random source.
std::wstring randomLetters(int count) {
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::wstring letters;
  for (int i = 0; i < count; ++i) letters += kLetters[random() % (std::size(kLetters) - 1)];
  return letters;
}

}  // namespace

namespace os {

bool File::isAt(const std::filesystem::path& path) const {
  const HANDLE now = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  if (now == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool same = identity(handleOf(handle_), a) && identity(now, b) && sameFile(a, b);
  ::CloseHandle(now);  // looked at only: its close has nothing to report
  return same;
}

namespace {

// Gives a lock back as it was taken; a failed release of a lock of ours
// cannot be mended, and the handle's close ends it all the same.
void release(std::intptr_t handle, bool mutex) {
  if (handle == -1) return;
  if (mutex) {
    ::ReleaseMutex(handleOf(handle));
  } else {
    OVERLAPPED at = farByte();
    ::UnlockFileEx(handleOf(handle), 0, 1, 0, &at);
  }
  ::CloseHandle(handleOf(handle));
}

}  // namespace

Lock::~Lock() { release(handle_, mutex_); }

Lock::Lock(Lock&& other) noexcept : handle_(other.handle_), mutex_(other.mutex_) {
  other.handle_ = kNone;
}

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this == &other) return *this;
  release(handle_, mutex_);
  handle_ = other.handle_;
  mutex_ = other.mutex_;
  other.handle_ = kNone;
  return *this;
}

FileError Lock::tryTake(const File& file, LockSide side, bool& taken) {
  release(handle_, mutex_);
  handle_ = kNone;
  taken = true;
  if (side == LockSide::Save) {
    const std::wstring name = saveMutexName(handleOf(file.handle()));
    if (name.empty()) return none();  // no path to name a lock after: none taken
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    // Another user's save holds a mutex this user may not open.
    if (!mutex && ::GetLastError() == ERROR_ACCESS_DENIED) {
      taken = false;
      return none();
    }
    if (!mutex) return lastError();
    // Abandoned by a save that ended without giving it back: ours now.
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      ::CloseHandle(mutex);
      taken = false;
      return waited == WAIT_TIMEOUT ? none() : lastError();
    }
    handle_ = native(mutex);
    mutex_ = true;
    return none();
  }
  HANDLE own = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handleOf(file.handle()), ::GetCurrentProcess(),
                         &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return lastError();
  }
  OVERLAPPED at = farByte();
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (side == LockSide::WriteInPlace ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (::LockFileEx(own, flags, 0, 1, 0, &at)) {
    handle_ = native(own);
    mutex_ = false;
    return none();
  }
  const DWORD e = ::GetLastError();
  ::CloseHandle(own);
  // Held otherwise; a file system that keeps no locks: taken without one.
  if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) taken = false;
  return none();
}

Site::~Site() { removeTemporary(); }

FileError Site::forNew(const std::filesystem::path& path) {
  folderPath_ = path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
  name_ = path.filename();
  reopen_ = path;
  return none();
}

FileError Site::forExisting(const std::filesystem::path& path, const File& file,
                            bool& inPlaceOnly) {
  inPlaceOnly = false;
  FileError e = forNew(path);
  if (e.kind == FileFailure::None && !stillNames(file)) {
    e = {FileFailure::Changed, changedWhileSaving()};
  }
  return e;
}

bool Site::renameKeeps(const File&, const File::Facts& facts) const {
  // A new file in its place would leave other names the old content.
  return facts.links == 1;
}

FileError Site::createTemporary(File& out, bool) {
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    const std::filesystem::path name = L".kwv-save." + randomLetters(12);
    const HANDLE h =
        ::CreateFileW((folderPath_ / name).c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      out = File(native(h));
      temporary_ = name;
      return none();
    }
    error = ::GetLastError();
  }
  return systemError(error);
}

// The old file's attributes, creation time and access list, given to the
// new file before it takes the old one's place.
bool Site::giveRightsOf(const File& file, File& temporary) {
  const HANDLE from = handleOf(file.handle());
  const HANDLE to = handleOf(temporary.handle());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!identity(from, info)) return false;
  FILE_BASIC_INFO basic{};  // times of 0: left as they are
  basic.CreationTime.LowPart = info.ftCreationTime.dwLowDateTime;
  basic.CreationTime.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
  basic.FileAttributes = info.dwFileAttributes & kKeptAttributes;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic)) return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool isProtected =
      ::GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
  const bool given = ::SetSecurityInfo(to, SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION |
                                           (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION),
                                       nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  ::LocalFree(sd);
  return given;
}

bool Site::stillNames(const File& file) const {
  const HANDLE now = ::CreateFileW((folderPath_ / name_).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  if (now == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool same = identity(handleOf(file.handle()), a) && identity(now, b) && sameFile(a, b);
  ::CloseHandle(now);  // looked at only: its close has nothing to report
  return same;
}

Site::Named Site::replace(File& file, FileResult& result) {
  const auto path = folderPath_ / name_;
  const auto temporary = folderPath_ / temporary_;
  // Windows renames nothing over a file held open: ours is let go first.
  // The lock of saves stays, and the comparison has been made under it.
  (void)file.close();  // open only to read: its close has nothing to report
  if (::MoveFileExW(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    temporary_.clear();
    return Named::Done;
  }
  const DWORD e = ::GetLastError();
  // One rename, done or not: the old file is as it was. Held by a program
  // that shares it for no deleting, or by any program at all under Wine,
  // it is written in place (which says what keeps it from that too).
  if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) {
    return Named::NotPossible;
  }
  result = FileResult::failed(systemError(e));
  return Named::Failed;
}

namespace {

// Renames the file at `from` to `to`, replacing nothing, by a handle of it:
// one step, which fails where `to` is taken. The system's error, 0 when done.
DWORD renameToFreeName(const std::filesystem::path& from, const std::filesystem::path& to) {
  const HANDLE h = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
  const std::wstring name = std::filesystem::absolute(to).wstring();
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  const DWORD e =
      ::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))
          ? 0
          : ::GetLastError();
  ::CloseHandle(h);  // a handle to rename by: its close has nothing to report
  return e;
}

bool nameTaken(DWORD e) { return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS; }

}  // namespace

Site::Named Site::takeName(FileResult& result) {
  // A second name given to the temporary file, which another program's file
  // made at the name meanwhile keeps from it; then the temporary name goes.
  const auto path = folderPath_ / name_;
  const auto temporary = folderPath_ / temporary_;
  DWORD e = ::CreateHardLinkW(path.c_str(), temporary.c_str(), nullptr) ? 0 : ::GetLastError();
  if (e == 0) {
    removeTemporary();
    return Named::Done;
  }
  // A file system without hard links (FAT): renamed, replacing nothing.
  if (!nameTaken(e)) {
    e = renameToFreeName(temporary, path);
    if (e == 0) {
      temporary_.clear();
      return Named::Done;
    }
  }
  result = nameTaken(e) ? FileResult::failed(FileFailure::Changed, changedWhileSaving())
                        : FileResult::failed(systemError(e));
  return Named::Failed;
}

void Site::removeTemporary() {
  if (temporary_.empty()) return;
  // Ours, made by this save and closed: a failed removal leaves only it behind.
  ::DeleteFileW((folderPath_ / temporary_).c_str());
  temporary_.clear();
}

// The names are the file system's journal's to keep: Windows has no call
// that flushes a folder.
FileResult Site::syncNames() { return FileResult::done(); }

}  // namespace os
}  // namespace kwv
