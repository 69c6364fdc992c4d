/*
 * Makes text printable by turning control characters and malformed bytes into hex escapes and
 * putting a backslash before the characters the caller lists.
 */
#include "escape.h"

#include <cstdio>

#include "utf8.h"

namespace kwv {

std::string escapeControls(std::string_view utf8, std::string_view alsoEscaped) {
  std::string out;
  utf8::forEachCharacter(utf8, [&](std::string_view bytes, std::optional<char32_t> ch) {
    if (!ch || utf8::isControl(*ch)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X",
                    ch ? static_cast<unsigned>(*ch) : static_cast<unsigned char>(bytes[0]));
      out += buf;
      return;
    }
    // Only single-byte characters can match, so alsoEscaped works for ASCII alone.
    if (bytes.size() == 1 && alsoEscaped.find(bytes[0]) != std::string_view::npos) out += '\\';
    out += bytes;
  });
  return out;
}

}  // namespace kwv
