// The file layer's platform part: the system's calls on one open file and
// on the folder a save works in, and the system's reasons as file
// failures, one file a platform (file_io_posix.cpp, file_io_win32.cpp).
// What the layer does with them, the steps of a save among it, is in
// file_io.cpp, the same on every platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "file_error.h"

namespace kwv::os {

// An open file, closed on every path out. Each call gives an error of kind
// None when it worked, else the system's reason.
class File {
 public:
  File() = default;
  // Takes over an open descriptor (a HANDLE on Windows).
  explicit File(std::intptr_t handle) : handle_(handle) {}
  ~File();
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  File& operator=(File&& other) noexcept;

  bool isOpen() const { return handle_ != kNone; }
  std::intptr_t handle() const { return handle_; }

  // Whether it is a regular file, its size, how many names it has, and
  // whether it is marked read-only (no write permission for anyone).
  struct Facts {
    bool regular = false;
    std::uintmax_t size = 0;
    std::uintmax_t links = 1;
    bool readOnly = false;
  };
  FileError facts(Facts& out) const;

  // Up to `size` bytes from the current position; `got` 0 at the end.
  FileError read(char* buffer, std::size_t size, std::size_t& got);
  // Up to `size` bytes from `offset`; where a read() then goes on is not said.
  FileError readAt(std::uintmax_t offset, char* buffer, std::size_t size, std::size_t& got);
  // All of `bytes` at `offset`.
  FileError writeAt(std::uintmax_t offset, std::string_view bytes);
  // Room on the disk for `size` bytes, before any of them is written (where
  // the system can say so in advance).
  FileError reserve(std::uintmax_t size);
  FileError truncate(std::uintmax_t size);
  // To the disk.
  FileError sync();
  // Closes now: a failed close is a write that failed late.
  FileError close();

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // a descriptor, or a HANDLE
};

// Opens an existing file to read it, and to read and write it in place.
// Kind Missing when there is none. A file open to read may still be
// replaced under its name by a save.
FileError openToRead(const std::filesystem::path& path, File& file);
FileError openToUpdate(const std::filesystem::path& path, File& file);

// Held while a file is written: a write beyond the process's file size
// limit fails with kind TooLarge instead of ending the process.
class WriteGuard {
 public:
  WriteGuard();
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  struct State;
  State* state_;
};

// Where a save works: the folder of the file (open, where the system can
// hold one), the file's name in it and a temporary file beside it, which
// is removed when it has not taken the name.
class Site {
 public:
  Site() = default;
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // The folder and name of a file that is not there yet.
  FileError forNew(const std::filesystem::path& path);
  // The folder the open file really is in, and its name there, for a file
  // opened at `path`: kind Changed when the path no longer leads to it, or
  // a failure when this user may not write it. Where the file can be
  // reached only through the path (a link, and the system tells no more),
  // `inPlaceOnly` is set.
  FileError forExisting(const std::filesystem::path& path, const File& file, bool& inPlaceOnly);

  // Whether a new file renamed over the open one would be that file in all
  // but its content: no other name would keep the old content, and the
  // folder takes a new file of this user's.
  bool renameKeeps(const File& file, const File::Facts& facts) const;

  // A new file in the folder under a short name that no one can foresee
  // (so that it fits wherever the file's own name fits), empty, open to
  // write. `forReplacing`: for a file that replaces another, readable by
  // its owner alone until it is given the other's rights.
  FileError createTemporary(File& out, bool forReplacing);
  // Gives the temporary file exactly the owner, rights and attributes of
  // the open file; false when one cannot be given or taken away.
  bool giveRightsOf(const File& file, File& temporary);
  // Whether the file's name in the folder still leads to the open file.
  bool stillNames(const File& file) const;

  enum class Named { Done, Failed, NotPossible };
  // The temporary file, flushed and closed, takes the file's name. Over
  // the open file, `NotPossible` (nothing done) where the system cannot
  // replace it so (a file bind-mounted there, a file system that cannot).
  // Where no file is, a name that another file or link took meanwhile
  // fails (kind Changed, or NotAFile for a dangling link). On `Done`,
  // `result` may carry a warning of what could not be kept.
  Named replace(const File& file, FileResult& result);
  Named takeName(FileResult& result);
  // Removes the temporary file where it has not taken the name.
  void removeTemporary();
  // Makes the folder's names lasting, so that a power cut does not give the
  // name back to the old file; a warning when they cannot be.
  FileResult syncNames();

  // The path that opens the same file again to write it in place.
  const std::filesystem::path& reopenPath() const { return reopen_; }

 private:
  File folder_;                       // the folder, open (Linux)
  std::filesystem::path folderPath_;  // the folder's path (Windows)
  std::filesystem::path name_;        // the file's name in the folder
  std::filesystem::path temporary_;   // the temporary file's name, while it is there
  std::filesystem::path reopen_;
};

}  // namespace kwv::os

namespace kwv {

// Steps of a save that both platforms take, on the calls above (file_io.cpp).

// Reads from the current position to the end, at most kMaxFileBytes.
FileResult readToEnd(os::File& file, std::string& bytes);

// The new content written over the old in the same file. The file must
// still hold `old`; room for a longer content is reserved before the first
// byte changes; a write that fails puts the old bytes back.
FileResult writeInPlace(const std::filesystem::path& path, std::string_view bytes,
                        std::string_view old);

// Words both platforms use.
inline constexpr std::string_view kReadOnlyFile = "the file is read-only";
inline constexpr std::string_view kNotARegularFile = "not a regular file";
inline constexpr std::string_view kChangedWhileSaving = "the file changed while it was being saved";

}  // namespace kwv
