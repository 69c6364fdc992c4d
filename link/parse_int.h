// Reading of every numeric box: the device address, the new address and the
// six corrections.
#pragma once

#include <cstdint>
#include <string_view>

namespace kwv {

// The value of `text` when the whole text, after any leading blanks, is a
// decimal number (optional sign, digits, at most 2147483647 in magnitude) or a
// hexadecimal one ("$", "x", "X", "0x" or "0X" followed by at most eight
// significant hex digits, read as a 32-bit pattern); `fallback` otherwise.
// Never fails and has no side effect.
std::int32_t ParseIntDef(std::string_view text, std::int32_t fallback);

}  // namespace kwv
