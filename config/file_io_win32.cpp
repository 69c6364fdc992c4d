// Files on Windows. A save writes the whole new content to a new file in
// the same folder, flushes it to the disk, and puts it in the old file's
// place with ReplaceFileW (which keeps the old file's attributes, security
// and creation time), or with MoveFileExW where there is no old file (or
// the file system cannot replace). A file with other names (hard links) is
// written in place (file_io.cpp). File names are UTF-8 here and wide
// strings for the system.
#include <windows.h>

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
  return none();
}

FileError File::read(char* buffer, std::size_t size, std::size_t& got) {
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
  if (!::ReadFile(handleOf(handle_), buffer, chunk, &n, nullptr)) return lastError();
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
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  file = File(native(h));
  return none();
}

}  // namespace os

FileResult writeFile(const std::filesystem::path& path, std::string_view bytes,
                     const std::optional<std::string>& old) {
  const DWORD attributes = old ? ::GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return FileResult::failed(FileFailure::ReadOnly, std::string(kReadOnlyFile));
  }
  if (old) {
    // A file with other names (hard links) is written in place: a new file
    // in its place would leave them the old content.
    os::File file;
    os::File::Facts facts;
    if (os::openToRead(path, file).kind == FileFailure::None &&
        file.facts(facts).kind == FileFailure::None && facts.links > 1) {
      file = os::File();
      return writeInPlace(path, bytes, *old);
    }
  }
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
  std::random_device random;
  std::filesystem::path temp;
  os::File out;
  DWORD createError = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100 && !out.isOpen(); ++attempt) {
    temp = folder / (L"." + path.filename().wstring() + L"." + std::to_wstring(random()));
    const HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    createError = ::GetLastError();
    if (h != INVALID_HANDLE_VALUE) out = os::File(native(h));
    if (h == INVALID_HANDLE_VALUE && createError != ERROR_FILE_EXISTS) break;
  }
  if (!out.isOpen()) {
    const FileError e = systemError(createError);
    return FileResult::failed(e.kind, "cannot make a file in the folder: " + e.message);
  }
  // The new file is ours, made above: a failed removal leaves only it behind.
  const auto fail = [&](FileError why) {
    if (out.isOpen()) (void)out.close();  // it is removed next: its close has nothing to report
    ::DeleteFileW(temp.c_str());
    return FileResult::failed(std::move(why));
  };
  if (auto e = out.writeAt(0, bytes); e.kind != FileFailure::None) return fail(std::move(e));
  if (auto e = out.sync(); e.kind != FileFailure::None) return fail(std::move(e));
  if (auto e = out.close(); e.kind != FileFailure::None) return fail(std::move(e));
  const bool replaced =
      (old && ::ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                             nullptr, nullptr)) ||
      ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) return fail(lastError());
  // ReplaceFileW keeps them; the move, where it stood in, does not. The
  // content is saved either way.
  if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(path.c_str(), attributes);
  return FileResult::done();
}

}  // namespace kwv
