// Whole-file reads and safe replacement of a file's content. What the layer
// does is here and in file_io.cpp; the system's calls are in one file per
// platform (file_io_posix.cpp, file_io_win32.cpp) behind file_os.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "file_error.h"

namespace kwv {

// A configuration file is a few hundred bytes; a file above this is no
// configuration file and is not taken into memory.
inline constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

// A UTF-8 file name as a path, on every platform (on Windows a narrow
// string would be read in the ANSI code page).
std::filesystem::path pathFromUtf8(std::string_view name);

// A file held, from a load to the save that follows it, with the lock that
// every save of this tool takes on a file (file_os.h): no other save of the
// tool comes between them, however long the two take. Taken again where a
// save of another program of the tool replaced the file meanwhile.
class HeldFile {
 public:
  HeldFile();
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Takes the lock on the file at `path`, waiting a few seconds at most for
  // another save of it to end. Kind Missing when there is no file (a save
  // then makes it new, which no other save can make meanwhile), NotAFile
  // when it is no regular file, InUse when the other save does not end.
  FileResult take(const std::filesystem::path& path);
  // Whether `path` leads to the held file.
  bool holds(const std::filesystem::path& path) const;

  // The open file and its lock, for the file layer.
  struct State;
  State* state() const { return state_.get(); }

 private:
  std::unique_ptr<State> state_;
};

// The bytes of a regular file, every read and the close checked: a file
// that cannot be read whole is not read at all (`bytes` stays empty). Kind
// Missing when there is no file. It is read under the shared side of the
// lock, so never half written in place by a save of this tool, or through
// `held` where that holds it.
FileResult readRegularFile(const std::filesystem::path& path, std::string& bytes,
                           const HeldFile* held = nullptr);

// Makes `bytes` the content of the file at `path`, whose content now is
// `old` (nothing when there is no file yet), all or nothing: on failure the
// file keeps its old bytes (or is not made), and a file another program
// changed meanwhile keeps that program's content (kind Changed). The
// comparison with `old` and the replacement are made under the lock of
// saves, taken here or held in `held`, so that no other save of this tool
// comes between them. Content that its own load would refuse (more than
// kMaxFileBytes) is refused (kind TooLarge). The file
// stays the user's: its permissions, owner, hard links and (on Linux) its
// extended attributes, ACL and security label. A link at the path is
// followed by the system, so its protections hold; the link stays. A
// read-only file is refused, also for the superuser.
FileResult writeFile(const std::filesystem::path& path, std::string_view bytes,
                     const std::optional<std::string>& old, HeldFile* held = nullptr);

}  // namespace kwv
