// The terminal on Linux: the locale says its encoding, iconv converts.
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

// JSON lines are written as UTF-8 already: nothing here converts them.
void keepOutputUtf8() {}

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace kwv
