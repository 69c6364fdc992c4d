// The user's language on Windows: the display language the user chose.
#include <windows.h>

#include "messages.h"

namespace kwv {

void useUserLanguage() {
  const bool polish = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_POLISH;
  useMessages(polish ? MessageLanguage::Polish : MessageLanguage::English);
}

}  // namespace kwv
