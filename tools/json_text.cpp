#include "json_text.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "utf8.h"

namespace kwv {
namespace {

// Each byte of the texts in a value that is no UTF-8 as the text \xNN,
// which the library would refuse to write.
void markBadBytes(Json& value) {
  if (value.is_structured()) {
    for (Json& item : value) markBadBytes(item);
    return;
  }
  if (!value.is_string()) return;
  const auto& text = value.get_ref<const std::string&>();
  std::string marked;
  bool bad = false;
  utf8::forEachCharacter(text, [&](std::string_view bytes, std::optional<char32_t> ch) {
    if (ch) {
      marked += bytes;
      return;
    }
    char byte[8];
    std::snprintf(byte, sizeof byte, "\\x%02X", static_cast<unsigned char>(bytes[0]));
    marked += byte;
    bad = true;
  });
  if (bad) value = std::move(marked);
}

}  // namespace

std::string jsonLine(Json value) {
  markBadBytes(value);
  // The library escapes C0; DEL and C1, which it writes as they are, can
  // stand only inside a text, where \uNNNN means the same character.
  const std::string written = value.dump();
  std::string line;
  utf8::forEachCharacter(written, [&](std::string_view bytes, std::optional<char32_t> ch) {
    if (ch && utf8::isControl(*ch) && *ch >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*ch));
      line += escaped;
    } else {
      line += bytes;
    }
  });
  return line;
}

}  // namespace kwv
