// KWV3R5N84H Programer: the operator window.
#include <QApplication>

#include <exception>
#include <memory>

#include "application.h"
#include "form.h"

int main(int argc, char* argv[]) {
  // The program takes nothing from its command line: Qt is given only the
  // program's name, so that it acts on none of its own options (-style,
  // -reverse, -qwindowtitle...).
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
