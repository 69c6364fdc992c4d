// Every control of the window as one row: kind, name, place and size at 96
// dpi, and the caption of buttons and labels. Edit boxes take their start
// text and maximum length from the box table of the link.
#pragma once

#include <QRect>
#include <QString>

#include <vector>

namespace kwv {

enum class ControlKind {
  Edit,
  ArrowButton,     // a flat green ">"
  AutoTestButton,  // flat, green, large
  EepromButton,    // flat, red, large
  PictureButton,   // raised, with a 16 x 16 picture
  Label,
  StatusLine,
};

struct ControlRow {
  ControlKind kind;
  QString name;
  QRect geometry;
  QString caption;                       // buttons and labels
  const char* const* picture = nullptr;  // picture buttons: an XPM image
};

// The picture buttons: the diskette saves, the open folder loads.
inline constexpr int kSaveButton = 24;
inline constexpr int kLoadButton = 25;

// In creation order: buttons come before the boxes that overlap them.
std::vector<ControlRow> controlRows();

}  // namespace kwv
