/*
 * Turns the code's English texts into messages through two values set together: the language in
 * use and the function that looks a text up. While that function is null, texts come back as
 * written. Texts with arguments are looked up first and filled in after, so the catalogue is asked
 * for the whole pattern.
 */
#include "messages.h"

#include "catalogue.h"

namespace kwv {
namespace {

MessageLanguage language = MessageLanguage::English;
const char* (*translate)(const char*) = nullptr;

const char* fromPolishCatalogue(const char* text) {
  const char* found = polishCatalogue().find(text);
  return found ? found : text;
}

}  // namespace

namespace messages {

// For the platform's part (user_language_*.cpp): where messages now come from.
void use(MessageLanguage chosen, const char* (*translator)(const char*)) {
  language = chosen;
  translate = translator;
}

}  // namespace messages

void useMessages(MessageLanguage chosen) {
  messages::use(chosen, chosen == MessageLanguage::Polish ? fromPolishCatalogue : nullptr);
}

MessageLanguage messageLanguage() { return language; }

// The empty text is never looked up: gettext would answer it with the catalogue's header.
const char* tr(const char* text) { return translate && *text ? translate(text) : text; }

std::string tr(const char* text, std::initializer_list<std::string_view> args) {
  return fillIn(tr(text), args);
}

std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  std::size_t next = 0;  // the argument a plain "%s" takes
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    // A numbered argument leaves next alone: with a and b, "%2$s %s" gives "b a".
    std::size_t index = next;
    std::size_t end = i + 1;
    if (pattern[end] >= '1' && pattern[end] <= '9' && end + 2 < pattern.size() &&
        pattern[end + 1] == '$' && pattern[end + 2] == 's') {
      index = static_cast<std::size_t>(pattern[end] - '1');
      end += 2;
    } else if (pattern[end] == 's') {
      ++next;
    } else {
      out += pattern[end] == '%' ? "%" : pattern.substr(i, 2);
      ++i;
      continue;
    }
    // An argument that was not given leaves nothing in its place.
    if (index < args.size()) out += args.begin()[index];
    i = end;
  }
  return out;
}

}  // namespace kwv
