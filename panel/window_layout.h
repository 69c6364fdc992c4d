// The window as a toolkit-free description: every control as one row of
// kind, control name, place and size at 96 dpi and caption, and the fonts
// and colours of each kind. The Qt window and the Win32 window both draw
// from it. Edit boxes take their start text and maximum length from the
// box table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kwv {

inline constexpr std::string_view kApplicationTitle = "KWV3R5N84H Programer";
inline constexpr std::string_view kWindowTitle = "KWV3R5N84H Programer v.1";

// The client area at 96 dpi.
inline constexpr int kClientWidth = 761;
inline constexpr int kClientHeight = 373;

enum class ControlKind {
  Edit,
  ArrowButton,     // a flat green ">"
  AutoTestButton,  // flat, green, large
  EepromButton,    // flat, red, large
  PictureButton,   // raised, with a 16 x 16 picture
  Label,
  StatusLine,
};

enum class Picture { None, Open, Save };

struct Rect {
  int left, top, width, height;
};

struct ControlRow {
  ControlKind kind;
  std::string name;
  Rect place;
  std::string caption;  // buttons and labels (ASCII)
  Picture picture = Picture::None;
};

// In creation order: buttons come before the boxes that overlap them by a
// pixel, so that the box is drawn over its button.
const std::vector<ControlRow>& controlRows();

// The number of a button's control name ("SpeedButton7" gives 7).
int buttonNumber(std::string_view name);

struct FontSpec {
  std::string_view family;    // the Windows font
  std::string_view fallback;  // a metric-compatible stand-in where it is missing
  int pixelSize;              // character height at 96 dpi
  bool bold;
  bool centralEuropean;  // asks for the Central European character set
};

// The window's own font, for the window and its labels.
inline constexpr FontSpec kWindowFont = {"MS Sans Serif", "Liberation Sans", 11, false, false};
// The boxes' font.
inline constexpr FontSpec kBoxFont = {"Courier New", "Liberation Mono", 19, true, true};

// The font of a button's caption.
FontSpec buttonFont(ControlKind kind);

struct Rgb {
  int red, green, blue;
};

// The colour of a button's caption: green, or red for "Zapisz EEPROM >".
Rgb buttonColour(ControlKind kind);

}  // namespace kwv
