#include "json_text.h"

#include <cstdio>

#include "utf8.h"

namespace kwv {

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  utf8::forEachCharacter(utf8, [&](std::string_view bytes, std::optional<char32_t> ch) {
    char buf[8];
    if (!ch) {
      // A byte that is no UTF-8 (a file name's, say) as the text \xNN: the
      // line stays valid UTF-8 and the byte can still be told.
      std::snprintf(buf, sizeof buf, "\\\\x%02X", static_cast<unsigned char>(bytes[0]));
      out += buf;
    } else if (*ch == '"' || *ch == '\\') {
      out += '\\';
      out += bytes;
    } else if (utf8::isControl(*ch)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(*ch));
      out += buf;
    } else {
      out += bytes;
    }
  });
  return out + "\"";
}

}  // namespace kwv
