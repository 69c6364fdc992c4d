/*
 * Turns control characters and bytes that are not valid UTF-8 into visible \xNN text, and copies
 * other characters whole.
 */
#include "terminal_text.h"

#include <cstdio>

#include "utf8_scan.h"

namespace kwv {

std::string escapeControls(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = utf8Length(utf8, i);
    const auto c = static_cast<unsigned char>(utf8[i]);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (n == 0 || c < 0x20 || c == 0x7F || c1) {
      // C2 85 prints as \x85, its code point.
      const unsigned code = c1 ? static_cast<unsigned char>(utf8[i + 1]) : c;
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", code);
      out += buf;
      // A malformed byte is passed alone, so a valid character right after it still survives.
      i += c1 ? 2 : 1;
    } else {
      out.append(utf8, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace kwv
