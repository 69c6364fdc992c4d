// Test entry point for the window: a widget application set up as the
// program sets itself up, on the offscreen platform unless QT_QPA_PLATFORM
// names another, where no built-in serial port of the machine can be
// reached.
#include <QApplication>

#include <gtest/gtest.h>

#include <iostream>

#include "application.h"
#include "no_serial_ports.h"

int main(int argc, char** argv) {
  if (const std::string why = kwv::test::hideSerialPorts(); !why.empty()) {
    std::cerr << "window tests: the serial ports cannot be put out of reach (" << why
              << "); nothing is run\n";
    return 1;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kwv::setUpApplication();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
