/*
 * Converts text between Windows-1250 bytes, UTF-8 and UTF-16, one character at a time. A single
 * table gives the upper 128 bytes their Unicode values: decoding indexes it, encoding searches it
 * for the position. The strict conversion gives up at the first character it cannot encode, while
 * the lossy ones put "?" in its place and go on.
 */
#include "cp1250.h"

#include <array>
#include <cstdint>

#include "utf8.h"

namespace kwv::cp1250 {
namespace {

// Unicode values of the bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // 0xF8
};

}  // namespace

// Byte 0x9C, for example, reads entry 0x1C and gives U+015B.
char32_t toUnicode(unsigned char byte) { return byte < 0x80 ? byte : kHighHalf[byte - 0x80]; }

// The table holds no value twice and none below 0x80, so this exactly reverses toUnicode: U+015B
// is found at index 0x1C and gives 0x9C.
std::optional<unsigned char> fromUnicode(char32_t ch) {
  if (ch < 0x80) return static_cast<unsigned char>(ch);
  for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
    if (kHighHalf[i] == ch) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

std::string toUtf8(std::string_view bytes) {
  std::string out;
  // Only a first guess: the euro sign, one byte here, takes three in UTF-8, and the string then
  // grows.
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) utf8::append(out, toUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> fromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The loop has no step of its own and relies on utf8::read to move pos past the character.
  for (std::size_t pos = 0; pos < text.size();) {
    const auto ch = utf8::read(text, pos);
    if (!ch) return std::nullopt;
    const auto byte = fromUnicode(*ch);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

unsigned char heldByte(char32_t ch) { return fromUnicode(ch).value_or('?'); }

std::string fromUtf8Lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto ch = utf8::read(text, pos);
    if (!ch) ++pos;  // a malformed byte stands for itself
    out += ch ? static_cast<char>(heldByte(*ch)) : '?';
  }
  return out;
}

std::string fromUtf16Lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t ch = text[i];
    const bool high = ch >= 0xD800 && ch <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Taking the low half with ++i
      // keeps the loop from meeting it again as a lone surrogate, which would add a second "?".
      ch = 0x10000 + ((ch - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    // A lone surrogate is no character: the code page has no byte for it.
    out += static_cast<char>(heldByte(ch));
  }
  return out;
}

}  // namespace kwv::cp1250
