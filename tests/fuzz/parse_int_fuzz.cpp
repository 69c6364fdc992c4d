// ParseIntDef against a second, independent reading of the same rules: a
// text is read (both defaults give the same result) exactly when the
// reference accepts it, and then to the same value; a decimal result never
// leaves -2147483647..2147483647.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "parse_int.h"

namespace {

bool allOf(const std::string& s, int (*is)(int)) {
  for (const unsigned char c : s) {
    if (!is(c)) return false;
  }
  return !s.empty();
}

std::string withoutLeadingZeros(const std::string& s) {
  const auto first = s.find_first_not_of('0');
  return first == std::string::npos ? "0" : s.substr(first);
}

std::optional<std::int64_t> reference(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
    if (s.rfind(prefix, 0) == 0) {
      const std::string digits = s.substr(std::string(prefix).size());
      if (!allOf(digits, isxdigit)) return std::nullopt;
      const std::string significant = withoutLeadingZeros(digits);
      if (significant.size() > 8) return std::nullopt;
      return static_cast<std::int32_t>(std::strtoul(significant.c_str(), nullptr, 16));
    }
  }
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  if (!allOf(s, isdigit)) return std::nullopt;
  const std::string significant = withoutLeadingZeros(s);
  if (significant.size() > 10) return std::nullopt;
  const long long value = std::strtoll(significant.c_str(), nullptr, 10);
  if (value > 2147483647LL) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int32_t a = kwv::ParseIntDef(text, 1);
  const std::int32_t b = kwv::ParseIntDef(text, 2);
  const auto expected = reference(text);
  if (a != b) {
    if (expected || a != 1 || b != 2) std::abort();  // refused, and only then the default
    return 0;
  }
  if (!expected || *expected != a) std::abort();
  // Whatever was read, its decimal form reads back to the same value.
  if (a != INT32_MIN && kwv::ParseIntDef(std::to_string(a), 7) != a) std::abort();
  return 0;
}
