#include "posix_text.h"

#include <locale.h>

#include <cstring>

#include "sentence.h"

namespace kwv::posix {

std::string systemText(int error) {
  // The "C" locale's texts are the English ones; made once, never freed.
  static const locale_t english = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return continuingSentence(english ? ::strerror_l(error, english) : std::strerror(error));
}

}  // namespace kwv::posix
