// KWV3R5N84H Programer: the operator window.
#include <QApplication>

#include <exception>
#include <memory>

#include "application.h"
#include "form.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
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
