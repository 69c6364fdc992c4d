/*
 * Reads a number by stripping leading blanks, then trying the hexadecimal prefixes, then a signed
 * decimal. Both forms end in readDigits, and its empty result becomes the fallback.
 */
#include "parse_int.h"

#include <optional>

namespace kwv {
namespace {

std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// One or more digits of `base` up to the end of `digits`, no larger than `limit`.
std::optional<std::uint32_t> readDigits(std::string_view digits, std::uint32_t base,
                                        std::uint32_t limit) {
  if (digits.empty()) return std::nullopt;
  // 64 bits wide, so that one more digit on a value within the limit cannot overflow before the
  // check below.
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto d = hexDigit(c);
    if (!d || static_cast<std::uint32_t>(*d) >= base) return std::nullopt;
    value = value * base + static_cast<std::uint32_t>(*d);
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::int32_t ParseIntDef(std::string_view text, std::int32_t fallback) {
  const auto start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return fallback;
  text.remove_prefix(start);

  // A matching prefix settles the form: "$" alone gives the fallback and is not tried as a
  // decimal.
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.starts_with(prefix)) {
      const auto bits = readDigits(text.substr(prefix.size()), 16, 0xFFFFFFFFu);
      // The bits are taken as they stand, so "$FFFFFFFF" gives -1.
      return bits ? static_cast<std::int32_t>(*bits) : fallback;
    }
  }

  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The limit is the same for both signs, so negating cannot overflow, and "-2147483648" gives the
  // fallback.
  const auto magnitude = readDigits(text, 10, 2147483647u);
  if (!magnitude) return fallback;
  const auto value = static_cast<std::int32_t>(*magnitude);
  return negative ? -value : value;
}

}  // namespace kwv
