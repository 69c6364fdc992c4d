// The toolkit's floor: the least a Qt 6 widget program does to show a
// window, one label. The start-up bench measures the operator window
// against it.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QLabel label("KWV3R5N84H Programer");
  label.show();
  return QApplication::exec();
}
