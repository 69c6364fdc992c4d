#include "terminal_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kwv {
namespace {

// Empty when the terminal speaks UTF-8. A plain ASCII locale (the "C" locale
// of a bare system or a CI job) is taken as UTF-8 too, as terminals today are.
std::string& terminalCodeset() {
  static std::string codeset;
  return codeset;
}

std::optional<std::string> convert(std::string_view text, const char* to, const char* from) {
  const iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::vector<char> in(text.begin(), text.end());
  std::string out(text.size() * 4 + 16, '\0');
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const auto result = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  ::iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

void initTerminalEncoding() {
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = ::nl_langinfo(CODESET);
  const bool utf8Like = codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset == "ASCII";
  terminalCodeset() = utf8Like ? std::string() : codeset;
}

std::optional<std::string> fromTerminal(std::string_view text) {
  if (terminalCodeset().empty()) return std::string(text);
  return convert(text, "UTF-8", terminalCodeset().c_str());
}

std::string toTerminal(std::string_view utf8) {
  if (terminalCodeset().empty()) return std::string(utf8);
  const auto target = terminalCodeset() + "//TRANSLIT";
  return convert(utf8, target.c_str(), "UTF-8").value_or(std::string(utf8));
}

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::string escapeControls(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    const bool c1 = c == 0xC2 && i + 1 < utf8.size() &&
                    static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      const unsigned code = c1 ? static_cast<unsigned char>(utf8[++i]) : c;
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", code);
      out += buf;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

}  // namespace kwv
