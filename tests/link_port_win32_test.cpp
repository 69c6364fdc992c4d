// The Windows port layer: names and the reasons a port does not open. The
// frames through a real COM port are checked end to end by the Windows
// checks of tests/system, with a Wine COM port on a pseudo-terminal.
#include <gtest/gtest.h>

#include "boxes.h"
#include "commands.h"
#include "device_link.h"
#include "memory_panel.h"
#include "serial_port.h"

namespace kwv {
namespace {

TEST(PortNames, EveryNameOpensInTheDeviceNamespace) {
  EXPECT_EQ(systemPortPath("COM1"), "\\\\.\\COM1");
  EXPECT_EQ(systemPortPath("COM10"), "\\\\.\\COM10");  // a plain "COM10" would not open
  EXPECT_EQ(systemPortPath("COM3:"), "\\\\.\\COM3");
  EXPECT_EQ(systemPortPath("\\\\.\\COM12"), "\\\\.\\COM12");
  EXPECT_EQ(trimPortName(" \t COM3 \r\n"), "COM3");
}

TEST(PortOpen, APortThatIsNotThereSaysSoAndNothingIsSent) {
  SerialPort port;
  EXPECT_FALSE(port.open("COM250"));
  EXPECT_EQ(port.lastError().kind, PortFailure::NoSuchPort);
  EXPECT_EQ(describe(port.lastError()), "cannot open \\\\.\\COM250: no such port");
  EXPECT_FALSE(port.open(""));
  EXPECT_EQ(port.lastError().kind, PortFailure::NoSuchPort);

  MemoryPanel panel;
  panel.setBoxText(kPortBox, "  COM250 ");
  DeviceLink link(panel);
  EXPECT_EQ(link.press(kConfigurationButton), SendOutcome::PortNotOpened);
  EXPECT_TRUE(link.lastFrame().empty()) << "nothing was built";
}

TEST(PortOpen, ADeviceThatIsNoSerialPortIsRefused) {
  SerialPort port;
  EXPECT_FALSE(port.open("NUL"));
  EXPECT_EQ(port.lastError().kind, PortFailure::NotASerialPort) << port.lastError().detail;
}

}  // namespace
}  // namespace kwv
