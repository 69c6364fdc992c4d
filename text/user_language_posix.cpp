// The user's language on Linux: gettext chooses it, from the catalogue
// installed in share/locale beside the program's folder (the build folder
// has one there too).
#include <libintl.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <string>

#include "messages.h"

namespace kwv {
namespace messages {
void use(MessageLanguage chosen, const char* (*translator)(const char*));
}  // namespace messages

namespace {

constexpr const char* kDomain = KWV_MESSAGE_DOMAIN;

const char* fromGettext(const char* text) { return ::dgettext(kDomain, text); }

std::string localeFolder() {
  char program[PATH_MAX];
  const auto n = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (n <= 0) return "/usr/share/locale";
  const std::string path(program, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/')) + "/../share/locale";
}

}  // namespace

void useUserLanguage() {
  std::setlocale(LC_MESSAGES, "");
  ::bindtextdomain(kDomain, localeFolder().c_str());
  ::bind_textdomain_codeset(kDomain, "UTF-8");
  // The catalogue gettext chose says its language in its header, which is
  // the translation of the empty message.
  const std::string header = ::dgettext(kDomain, "");
  const bool polish = header.find("Language: pl\n") != std::string::npos;
  messages::use(polish ? MessageLanguage::Polish : MessageLanguage::English,
                polish ? fromGettext : nullptr);
}

}  // namespace kwv
