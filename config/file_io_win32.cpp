// Files on Windows, on the system's calls: the steps of a save are in
// file_io.cpp. A new file takes the old one's place with ReplaceFileW,
// which gives it the old file's attributes, security and creation time; a
// file that ReplaceFileW cannot replace is written in place. A file that is
// not there yet takes its name with MoveFileExW, which fails where another
// file took the name meanwhile. File names are UTF-8 here and wide strings
// for the system.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <algorithm>
#include <random>

#include "file_io.h"
#include "file_os.h"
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
      return {FileFailure::InUse, "the file is in use by another program"};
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
      return {FileFailure::Missing, "no such file"};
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
    e = {FileFailure::Changed, std::string(kChangedWhileSaving)};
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

// ReplaceFileW would merge them too, where the system does: given first,
// so that the new file has them wherever it takes the old one's place.
bool Site::giveRightsOf(const File& file, File& temporary) {
  const HANDLE from = handleOf(file.handle());
  const HANDLE to = handleOf(temporary.handle());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!identity(from, info)) return false;
  FILE_BASIC_INFO basic{};  // times of 0: left as they are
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

Site::Named Site::replace(const File& file, FileResult& result) {
  const auto path = folderPath_ / name_;
  const auto temporary = folderPath_ / temporary_;
  if (::ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
    temporary_.clear();
    return Named::Done;
  }
  // Where the old file still has its name, nothing was done (it is held by
  // a program that shares it for no deleting, say, or its file system
  // cannot replace): written in place, it keeps its security.
  if (stillNames(file)) return Named::NotPossible;
  // ReplaceFileW may fail after the old file is gone from its name: the
  // new content takes the free name all the same, without what the old
  // file had of its own.
  if (::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    temporary_.clear();
    result = FileResult::doneWithWarning(
        "saved, but without the old file's attributes and security settings, which Windows could "
        "not give the new one");
    return Named::Done;
  }
  result = FileResult::failed(lastError());
  return Named::Failed;
}

Site::Named Site::takeName(FileResult& result) {
  // No MOVEFILE_REPLACE_EXISTING: a file another program made at the name
  // meanwhile stays.
  if (::MoveFileExW((folderPath_ / temporary_).c_str(), (folderPath_ / name_).c_str(),
                    MOVEFILE_WRITE_THROUGH)) {
    temporary_.clear();
    return Named::Done;
  }
  const DWORD e = ::GetLastError();
  result = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS
               ? FileResult::failed(FileFailure::Changed, std::string(kChangedWhileSaving))
               : FileResult::failed(systemError(e));
  return Named::Failed;
}

void Site::removeTemporary() {
  if (temporary_.empty()) return;
  // Ours, made by this save and closed: a failed removal leaves only it behind.
  ::DeleteFileW((folderPath_ / temporary_).c_str());
  temporary_.clear();
}

// MoveFileExW and ReplaceFileW write the names through to the disk.
FileResult Site::syncNames() { return FileResult::done(); }

}  // namespace os
}  // namespace kwv
