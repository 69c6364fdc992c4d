// Whole-file reads and safe replacement of a file's content. What the layer
// does is here and in file_io.cpp; the system's calls are in one file per
// platform (file_io_posix.cpp, file_io_win32.cpp) behind file_os.h.
#pragma once

#include <cstdint>
#include <filesystem>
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

// The bytes of a regular file, every read and the close checked: a file
// that cannot be read whole is not read at all (`bytes` stays empty). Kind
// Missing when there is no file.
FileResult readRegularFile(const std::filesystem::path& path, std::string& bytes);

// Makes `bytes` the content of the file at `path`, whose content now is
// `old` (nothing when there is no file yet), all or nothing: on failure the
// file keeps its old bytes (or is not made), and a file another program
// changed meanwhile keeps that program's content (kind Changed). The file
// stays the user's: its permissions, owner, hard links and (on Linux) its
// extended attributes, ACL and security label. A link at the path is
// followed by the system, so its protections hold; the link stays. A
// read-only file is refused, also for the superuser.
FileResult writeFile(const std::filesystem::path& path, std::string_view bytes,
                     const std::optional<std::string>& old);

}  // namespace kwv
