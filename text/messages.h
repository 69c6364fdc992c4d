// Messages for people in the user's language. Each is written in English in
// the code and looked up in the message catalogue, gettext's (po/pl.po):
// kwvctl speaks the user's language, the window always Polish. Exact texts
// (the status texts, the file's keys, the window's captions) are no
// messages: they stand as they are in every language.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kwv {

enum class MessageLanguage { English, Polish };

// Messages in this language from now on: Polish from the catalogue built
// into the program, English as the code writes them.
void useMessages(MessageLanguage language);

// Messages in the user's language: on Linux as gettext chooses it
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) from the installed catalogue, on
// Windows the user's display language; English where there is no Polish.
void useUserLanguage();

MessageLanguage messageLanguage();

// Marks a text for the catalogue where a table names it; tr() looks it up
// where it is said.
constexpr const char* N_(const char* text) { return text; }

// The message in the language in use; the text itself where the catalogue
// lacks it.
const char* tr(const char* text);

// The message with "%s" replaced by the arguments in order, or "%1$s" to
// "%9$s" by the argument of that number (a translation may reorder them);
// "%%" is a "%".
std::string tr(const char* text, std::initializer_list<std::string_view> args);

// The same, for a text already looked up.
std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace kwv
