// A system's text put after a colon inside one of our sentences.
#pragma once

#include <string>
#include <string_view>

namespace kwv {

// The text with its first letter in lower case ("Permission denied" reads
// on as "permission denied"), unless its first word is in capitals ("I/O").
inline std::string continuingSentence(std::string_view text) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  std::string out(text);
  if (text.size() > 1 && upper(text[0]) && lower(text[1])) {
    out[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return out;
}

}  // namespace kwv
