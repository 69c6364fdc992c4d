#include "application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QSettings>
#include <QStyleFactory>
#include <QTranslator>

#include "../pictures/chip.xpm"

namespace kwv {

void setUpApplication() {
  QApplication::setApplicationName(
      QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()));
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setWindowIcon(QIcon(QPixmap(kProgramIcon)));

  // Polish where Qt asks the program's locale: the file types of the file
  // dialogs among others.
  QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
  // Qt's own texts (the file dialogs, the message box, context menus) in
  // Polish, as the window's own.
  static QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Polish), "qtbase", "_",
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }

  // The program keeps nothing between runs. Qt's file dialogs read their
  // history from the user's settings when they are made and write it back
  // when they go; every settings path is pointed below /dev/null, where no
  // file can be, so that they find nothing and can write nothing.
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    for (const auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
      QSettings::setPath(format, scope, "/dev/null");
    }
  }
}

QPoint placeWindow(QSize frame, QRect available) {
  const Rect place =
      kwv::placeWindow(frame.width(), frame.height(),
                       {available.left(), available.top(), available.width(), available.height()});
  return {place.left, place.top};
}

}  // namespace kwv
