// Whole-file reads and all-or-nothing replacement of a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kwv {

// The file a chain of symbolic links ends at (the path itself when it is no link).
std::filesystem::path followLinks(const std::filesystem::path& path);

bool pathExists(const std::filesystem::path& path);

// The bytes of a regular file; nothing when it is missing, is no regular file
// or cannot be read.
std::optional<std::string> readRegularFile(const std::filesystem::path& path);

// Writes `bytes` to a new file beside `path` and renames it over `path`, with
// the old file's permissions. On any failure the old file stays as it was
// and no stray file is left. A file without any write permission is
// read-only, also for the superuser.
bool replaceFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kwv
