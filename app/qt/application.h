// What the program sets up before its window: its name, style, icon and
// Polish standard texts, and that no settings file is read or written.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "window_layout.h"

namespace kwv {

// Call once, right after the QApplication is made.
void setUpApplication();

// Where a window of `frame` size goes on a screen's available area (the
// window description's rule in Qt's types).
QPoint placeWindow(QSize frame, QRect available);

}  // namespace kwv
