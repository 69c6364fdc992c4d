// A UTF-8 text as a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace kwv {

// In double quotes, with quotes, backslashes and control characters escaped.
std::string jsonString(std::string_view utf8);

}  // namespace kwv
