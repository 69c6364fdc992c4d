// Files on Windows. A save writes the whole new content to a new file in
// the same folder, flushes it to the disk, and puts it in the old file's
// place with ReplaceFileW (which keeps the old file's attributes, security
// and creation time), or with MoveFileExW where there is no old file (or
// the file system cannot replace). File names are UTF-8 here and wide
// strings for the system.
#include <windows.h>

#include <algorithm>
#include <random>

#include "file_io.h"
#include "win32_text.h"

namespace kwv {
namespace {

using win32::systemText;

// Closes on every path out.
struct File {
  HANDLE h;
  explicit File(HANDLE handle) : h(handle) {}
  ~File() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool close() {
    const HANDLE handle = h;
    h = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) != 0;
  }
};

bool writeAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

FileRead readRegularFile(const std::filesystem::path& path) {
  FileRead r;
  File in(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (in.h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    const bool missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    r.status = missing ? FileRead::Status::Missing : FileRead::Status::Failed;
    r.error = missing ? "no such file" : systemText(e);
    return r;
  }
  LARGE_INTEGER size{};
  if (::GetFileType(in.h) != FILE_TYPE_DISK || !::GetFileSizeEx(in.h, &size)) {
    r.error = "not a regular file";
    return r;
  }
  if (static_cast<std::uintmax_t>(size.QuadPart) > kMaxFileBytes) {
    r.error = "the file is larger than 64 MiB, too large for a configuration file";
    return r;
  }
  r.bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(in.h, buf, sizeof buf, &n, nullptr)) {
      r.bytes.clear();
      r.error = systemText(::GetLastError());
      return r;
    }
    if (n == 0) break;
    if (r.bytes.size() + n > kMaxFileBytes) {
      r.bytes.clear();
      r.error = "the file is larger than 64 MiB, too large for a configuration file";
      return r;
    }
    r.bytes.append(buf, n);
  }
  if (!in.close()) {
    r.bytes.clear();
    r.error = systemText(::GetLastError());
    return r;
  }
  r.status = FileRead::Status::Read;
  return r;
}

bool writeFile(const std::filesystem::path& path, std::string_view bytes,
               const std::optional<std::string>& old, std::string& error) {
  const DWORD attributes = old ? ::GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    error = "the file is read-only";
    return false;
  }
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
  std::random_device random;
  std::filesystem::path temp;
  File out(INVALID_HANDLE_VALUE);
  for (int attempt = 0; attempt < 100 && out.h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder / (L"." + path.filename().wstring() + L"." + std::to_wstring(random()));
    out.h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (out.h == INVALID_HANDLE_VALUE) {
    error = "cannot make a file in the folder: " + systemText(::GetLastError());
    return false;
  }
  const bool written = writeAll(out.h, bytes) && ::FlushFileBuffers(out.h);
  const DWORD writeError = ::GetLastError();
  if (!out.close() || !written) {
    error = systemText(written ? ::GetLastError() : writeError);
    ::DeleteFileW(temp.c_str());
    return false;
  }
  const bool replaced =
      (old && ::ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                             nullptr, nullptr)) ||
      ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) {
    error = systemText(::GetLastError());
    ::DeleteFileW(temp.c_str());
    return false;
  }
  // ReplaceFileW keeps them; the move, where it stood in, does not.
  if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(path.c_str(), attributes);
  return true;
}

}  // namespace kwv
