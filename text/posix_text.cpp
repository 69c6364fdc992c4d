#include "posix_text.h"

#include <locale.h>

#include <cstring>

#include "messages.h"
#include "sentence.h"

namespace kwv::posix {

std::string systemText(int error) {
  // The C library's texts in the language of the messages: the "C"
  // locale's are the English ones, and the Polish ones come where the
  // system has the Polish locale. Each made once, never freed.
  static const locale_t english = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  static const locale_t polish =
      ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "pl_PL.UTF-8", static_cast<locale_t>(0));
  const locale_t in = messageLanguage() == MessageLanguage::Polish && polish ? polish : english;
  return continuingSentence(in ? ::strerror_l(error, in) : std::strerror(error));
}

}  // namespace kwv::posix
