// The terminal on Windows: the console is switched to UTF-8 for output,
// and the arguments are taken from the wide command line, so that Polish
// letters come through whatever the ANSI code page is.
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "terminal_text.h"
#include "win32_text.h"

namespace kwv {

void initTerminalEncoding() { ::SetConsoleOutputCP(CP_UTF8); }

std::vector<std::string> commandLine(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win32::utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::optional<std::string> fromTerminal(std::string_view text) { return std::string(text); }

std::string toTerminal(std::string_view utf8) { return std::string(utf8); }

bool outputIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

}  // namespace kwv
