// Text between the terminal (the locale's encoding) and the program (UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kwv {

// Call once at start: reads the locale's character encoding from the environment.
void initTerminalEncoding();

// A text from the command line as UTF-8; nothing when it is not valid in the
// terminal's encoding.
std::optional<std::string> fromTerminal(std::string_view text);

// A UTF-8 text in the terminal's encoding; a character the terminal cannot
// show is transliterated.
std::string toTerminal(std::string_view utf8);

// Whether standard output is a terminal.
bool outputIsTerminal();

// A UTF-8 text with every control character (C0, DEL and C1) written as
// \xNN, so that printing it cannot drive a terminal.
std::string escapeControls(std::string_view utf8);

}  // namespace kwv
