#include "json_text.h"

#include <cstdio>

#include "utf8_scan.h"

namespace kwv {

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = utf8Length(utf8, i);
    const auto u = static_cast<unsigned char>(utf8[i]);
    const bool c1 = n == 2 && u == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    char buf[8];
    if (n == 0) {
      // A byte that is no UTF-8 (a file name's, say) as the text \xNN: the
      // line stays valid UTF-8 and the byte can still be told.
      std::snprintf(buf, sizeof buf, "\\\\x%02X", u);
      out += buf;
    } else if (u == '"' || u == '\\') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u < 0x20 || u == 0x7F || c1) {
      std::snprintf(buf, sizeof buf, "\\u%04x",
                    c1 ? static_cast<unsigned char>(utf8[i + 1]) : static_cast<unsigned>(u));
      out += buf;
    } else {
      out.append(utf8, i, n);
    }
    i += n == 0 ? 1 : n;
  }
  return out + "\"";
}

}  // namespace kwv
