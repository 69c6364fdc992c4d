// The window as a toolkit-free description: every control as one row of
// kind, control name, place and size at 96 dpi and caption, and the fonts
// and colours of each kind. The Qt window and the Win32 window both draw
// from it. Edit boxes take their start text and maximum length from the
// box table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel.h"

namespace kwv {

inline constexpr std::string_view kApplicationTitle = KWV_TITLE;  // from CMake
inline constexpr std::string_view kWindowTitle = KWV_TITLE " v.1";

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
  std::string_view names = {};  // a label: the box it names, if any
};

// In creation order: buttons come before the boxes that overlap them by a
// pixel, so that the box is drawn over its button.
const std::vector<ControlRow>& controlRows();

// A button's control name ("SpeedButton7"), and the number of one: 7, or 0
// when the name is no button's name as this gives it (no number, a
// leading zero, a sign, anything after the digits).
std::string buttonName(int number);
int buttonNumber(std::string_view name);

struct Typeface {
  std::string_view family;    // the Windows font
  std::string_view fallback;  // a metric-compatible stand-in where it is missing
  int pixelSize;              // character height at 96 dpi
  bool bold;
  bool centralEuropean;  // asks for the Central European character set
  int advance = 0;       // each character's width at 96 dpi, 0 for the font's own
};

// The window's own font, for the window and its labels.
inline constexpr Typeface kWindowFont = {"MS Sans Serif", "Liberation Sans", 11, false, false};
// The boxes' font: Courier New bold of 19 pixels, whose characters are 11
// pixels wide on Windows, so that a box shows exactly as many characters as
// it was sized for (its stand-in is made as narrow).
inline constexpr Typeface kBoxFont = {"Courier New", "Liberation Mono", 19, true, true, 11};

// The font of a button's caption.
Typeface buttonFont(ControlKind kind);

struct Rgb {
  int red, green, blue;
};

// The colour of a button's caption: green, or red for "Zapisz EEPROM >".
Rgb buttonColour(ControlKind kind);

// The caption of the label that names a box ("Adres Nowy:"), or "" for a
// box without one.
std::string_view boxCaption(std::string_view box);

// How the status line tells the last action's outcome beside its text: done
// as asked; done, but not all as typed or as it should (a warning); not
// done (a failure).
enum class StatusTone { Done, Warning, Failure };

// The colour of the status line's text: the palette's own after an action
// done as asked, amber after a warning, red after a failure.
std::optional<Rgb> statusColour(StatusTone tone);

// A box whose text runs on beyond its right edge shows a mark there, so
// that a text cut from sight is seen as cut: a triangle pointing right,
// this wide at 96 dpi, in the text's colour, or red where characters out of
// sight are ones the frame does not carry.
inline constexpr int kMoreMarkWidth = 5;
inline constexpr Rgb kCutMarkColour = {255, 0, 0};

// A file dialog's one file type, which is selected, and the extension it
// adds to a name typed without one.
struct FileDialogSettings {
  std::string_view description;
  std::string_view pattern;
  std::string_view defaultExtension;
};
const FileDialogSettings& fileDialogSettings(FileDialog dialog);

// Where a window of this outer size goes on a screen's available area:
// centred when it fits, else with its top-left corner on the area (and as
// much of it on the screen as fits). Gives the place with the given size.
Rect placeWindow(int width, int height, const Rect& available);

}  // namespace kwv
