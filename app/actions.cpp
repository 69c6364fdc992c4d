#include "actions.h"

#include <iostream>
#include <string>

#include "boxes.h"
#include "configuration_file.h"

namespace kwv {
namespace {

void tellWhy(const std::string& reason) {
  if (!reason.empty()) std::cerr << "kwv3r5n84h-programer: " << reason << std::endl;
}

}  // namespace

void Actions::click(int button) {
  if (isSendButton(button)) {
    const auto outcome = link_.press(button);
    if (outcome != SendOutcome::Sent) tellWhy(describe(link_.portError()));
  } else if (button == kSaveButton) {
    tellWhy(SaveConfiguration(panel_));
  } else if (button == kLoadButton) {
    tellWhy(LoadConfiguration(panel_));
  }
}

}  // namespace kwv
