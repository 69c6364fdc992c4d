// UTF-8, one character at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kwv::utf8 {

// Appends one character (up to U+10FFFF) in UTF-8.
inline void append(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// Reads one character at `pos` and moves past it; nothing when malformed (a
// bad lead byte, a missing continuation, an overlong form or a surrogate).
inline std::optional<char32_t> read(std::string_view s, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  int extra = 0;
  char32_t ch = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, ch = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, ch = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, ch = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + extra >= s.size()) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(s[pos + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    ch = (ch << 6) | (next & 0x3F);
  }
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return std::nullopt;
  pos += extra + 1;
  return ch;
}

// Whether a character is a control character: C0, DEL or C1 (U+0080 to
// U+009F), any of which can drive a terminal.
constexpr bool isControl(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

// Walks a text as UTF-8: `visit(bytes, ch)` for each character, with its
// bytes and its code, and for each byte that starts no valid character,
// with that byte alone and no code.
template <typename Visit>
void forEachCharacter(std::string_view s, Visit&& visit) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    if (const auto ch = read(s, pos)) {
      visit(s.substr(at, pos - at), ch);
    } else {
      visit(s.substr(at, 1), std::optional<char32_t>());
      pos = at + 1;
    }
  }
}

}  // namespace kwv::utf8
