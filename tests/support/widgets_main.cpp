// Test entry point for the window: a widget application set up as the
// program sets itself up, on the offscreen platform unless QT_QPA_PLATFORM
// names another.
#include <QApplication>

#include <gtest/gtest.h>

#include "application.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kwv::setUpApplication();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
