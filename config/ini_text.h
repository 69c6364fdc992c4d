// An INI text read and written as the Windows private-profile functions do,
// held as the bytes of the file so that an edit changes nothing but the keys
// it sets.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kwv {

class IniText {
 public:
  explicit IniText(std::string bytes = {}) : bytes_(std::move(bytes)) {}

  // The value of a key of a section, names matched without regard to ASCII
  // letter case, in the first section of that name and its first line of
  // that key: white space and ^Z around it dropped, one enclosing pair of
  // matching quotes removed, cut at a NUL byte.
  // Nothing when there is no such key, or when its first line has no "=".
  // A header's name runs to the last "]" of its line; ";" starts a comment.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;

  // Whether the text has a section of that name (matched as `value` matches).
  bool hasSection(std::string_view section) const;

  // The values of several keys of a section, read in one pass.
  std::vector<std::optional<std::string>> values(std::string_view section,
                                                 std::span<const std::string_view> keys) const;

  // Sets a key to `value` as it stands (see quoteForWriting). A key that is
  // there is rewritten on its own line with the file's spelling of the key;
  // a new key goes after the last line of its section; a new section goes at
  // the end. Every other byte stays.
  void set(std::string_view section, std::string_view key, std::string_view value);

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The text to write for a value so that reading gives the value back: inside
// double quotes when reading would otherwise drop white space, ^Z or quotes
// from it.
std::string quoteForWriting(std::string_view value);

}  // namespace kwv
