// What the buttons do, the same in every window: the actions on a panel
// without a window, over a pseudo-terminal.
#include <sys/resource.h>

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

// A frame sent without a lock file of our own (here none can be written,
// under a file size limit of 0) says so on standard error, as a warning.
TEST(Actions, APortUsedWithoutALockFileIsToldOnStandardError) {
  test::PseudoTerminal pty;
  MemoryPanel panel;
  panel.setBoxText(kPortBox, pty.path());
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit none = before;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  const std::string told = toldOn(panel, {20});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(told, "kwv3r5n84h-programer: warning: " + pty.path() +
                      ": no lock file could be made in /var/lock, so programs that look only for "
                      "one cannot see that the port is in use\n");
  EXPECT_EQ(panel.status(), status::kFrameSent);
  EXPECT_EQ(pty.read(12).size(), 12u);
}

}  // namespace
}  // namespace kwv
