#include "actions.h"

#include "boxes.h"
#include "configuration_file.h"

namespace kwv {

void Actions::click(int button) {
  if (isSendButton(button)) {
    link_.press(button);
  } else if (button == kSaveButton) {
    SaveConfiguration(panel_);
  } else if (button == kLoadButton) {
    LoadConfiguration(panel_);
  }
}

}  // namespace kwv
