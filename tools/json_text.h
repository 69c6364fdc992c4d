// A UTF-8 text as a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace kwv {

// In double quotes, with quotes, backslashes and control characters (C0,
// DEL, C1) escaped, and a byte that is no UTF-8 written as the text \xNN:
// always valid JSON in valid UTF-8.
std::string jsonString(std::string_view utf8);

}  // namespace kwv
