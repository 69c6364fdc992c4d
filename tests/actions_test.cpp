// What the buttons do, the same in every window: the actions on a panel
// without a window, over a pseudo-terminal.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "actions.h"
#include "boxes.h"
#include "device_link.h"
#include "memory_panel.h"
#include "pseudo_terminal.h"

namespace kwv {
namespace {

// What the clicks wrote to standard error.
std::string toldOn(MemoryPanel& panel, const std::vector<int>& buttons) {
  std::ostringstream err;
  std::streambuf* const stderrBuffer = std::cerr.rdbuf(err.rdbuf());
  Actions actions(panel);
  for (const int button : buttons) actions.click(button);
  std::cerr.rdbuf(stderrBuffer);
  return err.str();
}

// The status line says only that a frame did not go out whole; why goes to
// standard error, one line, as for a port that did not open. A frame that
// went out says nothing there.
TEST(Actions, AFrameThatDidNotGoOutWholeIsToldOnStandardError) {
  test::PseudoTerminal pty;
  MemoryPanel panel;
  panel.setBoxText(kPortBox, pty.path());
  EXPECT_EQ(toldOn(panel, {20, kAutoTestButton, kConfigurationButton}), "");
  EXPECT_EQ(pty.read(12 + 13 + 113).size(), 138u);

  panel.onStatus = [&](std::string_view text) {
    if (text == status::kPortOpened) pty.closeMaster();  // the device goes away
  };
  EXPECT_EQ(toldOn(panel, {kConfigurationButton}),
            "kwv3r5n84h-programer: " + pty.path() +
                ": the frame did not go out whole: the line hung up (input/output error)\n");
  EXPECT_EQ(panel.status(), status::kFrameNotSent);
}

}  // namespace
}  // namespace kwv
