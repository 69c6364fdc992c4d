// Windows-1250 (Central European) code page: the 8-bit encoding of every box text
// and therefore of every text byte that goes out on the wire.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kwv::cp1250 {

// The Unicode character of one byte. The five bytes that the code page leaves
// unassigned (0x81, 0x83, 0x88, 0x90, 0x98) map to the C1 control of the same
// value, so that every byte survives a trip through Unicode.
char32_t toUnicode(unsigned char byte);

// The byte of one Unicode character, or nothing when the code page has none.
std::optional<unsigned char> fromUnicode(char32_t ch);

// Windows-1250 bytes as UTF-8.
std::string toUtf8(std::string_view bytes);

// UTF-8 as Windows-1250 bytes; nothing when the UTF-8 is malformed or holds a
// character that the code page cannot hold.
std::optional<std::string> fromUtf8(std::string_view utf8);

// The byte a box holds for a character typed, pasted or given to it: the
// code page's byte, or "?" for a character the code page cannot hold, as
// Windows' own conversion does.
unsigned char heldByte(char32_t ch);

// UTF-8 as Windows-1250 bytes, every character the code page cannot hold
// (and every malformed byte) as "?".
std::string fromUtf8Lossy(std::string_view utf8);

// UTF-16 (Windows' wide texts, a toolkit's strings) as the Windows-1250
// bytes a box holds: a pair of surrogates is one character, "?" like every
// character the code page cannot hold, and so is a lone surrogate.
std::string fromUtf16Lossy(std::u16string_view text);

}  // namespace kwv::cp1250
