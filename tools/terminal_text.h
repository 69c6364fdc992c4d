// Text between the terminal and the program (UTF-8). The platform part
// lives in one file per platform (terminal_text_posix.cpp,
// terminal_text_win32.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kwv {

// Call once at start: learns the terminal's character encoding (on Linux
// from the locale). On Windows std::cout and std::cerr then write to a
// console in UTF-16, leaving its code page as it is; redirected to a file
// or pipe, in the console's output code page, or without a console in the
// ANSI code page.
void initTerminalEncoding();

// Standard output carries UTF-8 from now on wherever it is redirected (JSON
// lines). On Linux it always does: the program writes UTF-8 there itself.
void keepOutputUtf8();

// The program's arguments as UTF-8 texts, the program's name first (on
// Windows from the wide command line, whatever the ANSI code page).
std::vector<std::string> commandLine(int argc, char** argv);

// A text from the command line as UTF-8; nothing when it is not valid in the
// terminal's encoding.
std::optional<std::string> fromTerminal(std::string_view text);

// A UTF-8 text in the terminal's encoding; a character the terminal cannot
// show is transliterated.
std::string toTerminal(std::string_view utf8);

// Whether standard output is a terminal.
bool outputIsTerminal();

}  // namespace kwv
