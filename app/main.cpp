// KWV3R5N84H Programer: the operator window.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyleFactory>

#include <exception>
#include <memory>

#include "form.h"
#include "pictures/chip.xpm"

int main(int argc, char* argv[]) {
  // Made first, because the pixmap and the widgets below need an application object to exist.
  QApplication app(argc, argv);
  QApplication::setApplicationName(kwv::kApplicationTitle);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setWindowIcon(QIcon(QPixmap(kProgramIcon)));
  try {
    // Owned inside the try block, so the window is destroyed before app, also when an exception
    // ends the block.
    auto Form1 = std::make_unique<kwv::TForm1>();
    Form1->centreOnScreen();
    Form1->show();
    QApplication::exec();
  } catch (const std::exception& e) {
    kwv::showException(nullptr, QString::fromUtf8(e.what()));
  }
  return 0;
}
