// The file layer's platform part: the system's calls on one open file and
// the system's reasons as file failures, one file a platform
// (file_io_posix.cpp, file_io_win32.cpp). What the layer does with them is
// in file_io.cpp.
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

  // Whether it is a regular file, its size, and how many names it has.
  struct Facts {
    bool regular = false;
    std::uintmax_t size = 0;
    std::uintmax_t links = 1;
  };
  FileError facts(Facts& out) const;

  // Up to `size` bytes from the current position; `got` 0 at the end.
  FileError read(char* buffer, std::size_t size, std::size_t& got);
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
// Kind Missing when there is none.
FileError openToRead(const std::filesystem::path& path, File& file);
FileError openToUpdate(const std::filesystem::path& path, File& file);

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

}  // namespace kwv
