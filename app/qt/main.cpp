// KWV3R5N84H Programer: the operator window.
#include <QApplication>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "application.h"
#include "form.h"

namespace {

constexpr const char* kUsage =
    "Usage: kwv3r5n84h-programer [--help | --version]\n"
    "\n"
    "Opens the operator window, with which a KWV3R5N84H device is set up over\n"
    "a serial line: each \">\" button sends one frame built from the boxes beside\n"
    "it to the port named in \"Port COM:\", and the status line says how it\n"
    "went. The diskette and folder buttons save and load the configuration\n"
    "as a .kwv file. Keys: Ctrl+Enter in a box presses the button that sends\n"
    "it, Ctrl+S saves, Ctrl+O loads.\n"
    "\n"
    "  -h, --help     show this help and end, without a window\n"
    "  -V, --version  show the version and end, without a window\n"
    "\n"
    "The window takes no other arguments. The same frames from scripts:\n"
    "kwvctl --help. More: man kwv3r5n84h-programer.\n";

// --help and --version answer on standard output without a window (and
// need no display); whatever else is given is left alone, as before.
bool answeredCommandLine(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::printf("kwv3r5n84h-programer %s (%s)\n", KWV_VERSION, KWV_TITLE);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (answeredCommandLine(argc, argv)) return 0;
  // Beyond that, the program takes nothing from its command line: Qt is
  // given only the program's name, so that it acts on none of its own
  // options (-style, -reverse, -qwindowtitle...).
  static char fallbackName[] = "kwv3r5n84h-programer";
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
  QApplication app(qtArgc, qtArgv);
  kwv::setUpApplication();
  try {
    auto Form1 = std::make_unique<kwv::TForm1>();
    Form1->placeOnScreen();
    Form1->show();
    QApplication::exec();
  } catch (const std::exception& e) {
    kwv::showException(nullptr, QString::fromUtf8(e.what()));
  }
  return 0;
}
