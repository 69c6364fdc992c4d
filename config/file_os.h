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

  // Whether `path` leads to this open file now (links followed).
  bool isAt(const std::filesystem::path& path) const;

  // Whether it is a regular file (or a folder), its size, how many names it
  // has, and whether it is marked read-only (no write permission for anyone).
  struct Facts {
    bool regular = false;
    bool folder = false;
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

// The sides of the lock that this tool's loads and saves take on a file. A
// load takes Read, so that it never reads a file half written in place; a
// save takes Save from its read of the file to its replacement, so that no
// two saves interleave; a write in place takes WriteInPlace beside Save,
// for the loads.
enum class LockSide { Read, Save, WriteInPlace };

// A side of the lock, taken on an open file and held until this is
// destroyed, also after the file is closed. Linux: an flock on the file
// (shared to read; exclusive to save, which also covers the write in
// place), which outlasts the rename that replaces the file: whoever waited
// for it then finds that the name leads to another file. Windows: to read
// and to write in place, a lock of one byte far beyond any content
// (LockFileEx), so that other programs read and write the file as ever; to
// save, a mutex named after the file's path, which stays with the name
// when the file is replaced.
class Lock {
 public:
  Lock() = default;
  ~Lock();
  Lock(Lock&& other) noexcept;
  Lock& operator=(Lock&& other) noexcept;

  // Tries to take `side` on the open file without waiting: `taken` false
  // where another program of this tool holds a side that excludes it.
  // Where the file system keeps no locks, it is taken without one.
  FileError tryTake(const File& file, LockSide side, bool& taken);

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // a second descriptor of the file, a HANDLE, or the mutex
  bool mutex_ = false;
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
  // the open file, which it may close first (Windows cannot rename over a
  // file held open), `NotPossible` (nothing done) where the system cannot
  // replace it so (a file bind-mounted there, one another program holds, a
  // file system that cannot).
  // Where no file is, a name that another file or link took meanwhile
  // fails (kind Changed, or NotAFile for a dangling link). On `Done`,
  // `result` may carry a warning of what could not be kept.
  Named replace(File& file, FileResult& result);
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

// The new content written over the old in the same file, opened again at
// `reopen` under the writing side of the lock. The file must still hold
// `old`; room for a longer content is reserved before the first byte
// changes, and only the bytes from the first that differs are written. A
// write that fails, or after which `named` no longer leads to the file
// (another program renamed a file over it meanwhile), puts the old bytes
// back, and says so only where they are not back.
FileResult writeInPlace(const std::filesystem::path& reopen, const std::filesystem::path& named,
                        std::string_view bytes, std::string_view old);

// Words both platforms use, in the language of the messages.
std::string readOnlyFile();
std::string notARegularFile();
std::string aFolder();
std::string changedWhileSaving();
std::string noSuchFile();

}  // namespace kwv
