/*
 * Builds the window's layout as plain data: a fixed list for the header, configuration and bottom
 * areas, then two loops that append the six field rows and the six channel lines. No widget is
 * made here; the form walks the rows in order and creates one for each. The names are keys as
 * well: the form looks up a box's start text and limit by its name, and reads a button's number
 * from the digits after "SpeedButton".
 */
#include "controls.h"

#include "pictures/open.xpm"
#include "pictures/save.xpm"

namespace kwv {
namespace {

QString edit(int n) { return QStringLiteral("Edit%1").arg(n); }
QString button(int n) { return QStringLiteral("SpeedButton%1").arg(n); }
QString label(int n) { return QStringLiteral("Label%1").arg(n); }

}  // namespace

std::vector<ControlRow> controlRows() {
  using K = ControlKind;
  std::vector<ControlRow> rows = {
      // Header area.
      {K::Label, label(2), {24, 16, 49, 13}, "Port COM:"},
      {K::Edit, edit(25), {80, 8, 57, 28}, {}},
      {K::Label, label(3), {152, 16, 30, 13}, "Adres:"},
      {K::Edit, edit(26), {192, 8, 33, 28}, {}},
      {K::ArrowButton, button(22), {312, 56, 25, 28}, ">"},
      {K::Edit, edit(41), {40, 56, 273, 28}, {}},
      {K::ArrowButton, button(20), {80, 88, 25, 28}, ">"},
      {K::Edit, edit(40), {48, 88, 33, 28}, {}},
      {K::ArrowButton, button(23), {248, 88, 25, 28}, ">"},
      {K::Edit, edit(42), {168, 88, 81, 28}, {}},
      // Configuration area.
      {K::Label, label(7), {440, 64, 60, 13}, "Adres Nowy:"},
      {K::Edit, edit(30), {512, 56, 33, 28}, {}},
      {K::PictureButton, button(kLoadButton), {560, 56, 25, 25}, {}, kOpenPicture},
      {K::PictureButton, button(kSaveButton), {584, 56, 25, 25}, {}, kSavePicture},
      {K::Edit, edit(43), {440, 88, 281, 28}, {}},
      {K::EepromButton, button(19), {440, 312, 305, 28}, "Zapisz EEPROM >"},
      // Bottom.
      {K::AutoTestButton, button(21), {16, 312, 353, 28}, "Auto Test"},
      {K::StatusLine, label(1), {0, 352, 729, 13}, "..."},
  };

  // Field rows 1 to 6: two-digit, one-digit, 12-character and six-digit box,
  // each followed by its ">" (the one-digit box by the first).
  for (int r = 0; r < 6; ++r) {
    // Four boxes and three buttons a row, numbered without gaps: r = 2 gives Edit9 to Edit12 and
    // SpeedButton7 to SpeedButton9 at top 184. The last row ends at Edit24 and SpeedButton18, so
    // the other rows must keep to higher numbers.
    const int top = 120 + 32 * r;
    const int e = 4 * r + 1;
    const int b = 3 * r + 1;
    rows.push_back({K::ArrowButton, button(b), {72, top, 25, 28}, ">"});
    rows.push_back({K::ArrowButton, button(b + 1), {240, top, 25, 28}, ">"});
    rows.push_back({K::ArrowButton, button(b + 2), {344, top, 25, 28}, ">"});
    rows.push_back({K::Edit, edit(e), {16, top, 33, 28}, {}});
    rows.push_back({K::Edit, edit(e + 1), {56, top, 17, 28}, {}});
    rows.push_back({K::Edit, edit(e + 2), {104, top, 137, 28}, {}});
    rows.push_back({K::Edit, edit(e + 3), {272, top, 73, 28}, {}});
  }

  // Channel lines T1 to T6: name box, "Korekta Tn", correction box, "x0.1".
  struct ChannelLine {
    int nameBox, correctionLabel, correctionLabelTop, correctionBox, unitLabel, unitLabelTop;
  };
  // A table, as the numbers follow no even step: T3 has Edit37 but T4 Edit36, and the T6 caption
  // stands at 286 where steps of 32 would give 288.
  const ChannelLine lines[] = {
      {34, 4, 128, 27, 12, 132}, {35, 5, 160, 28, 13, 164}, {37, 6, 192, 29, 11, 196},
      {36, 8, 224, 31, 15, 228}, {39, 9, 256, 32, 16, 260}, {38, 10, 286, 33, 14, 292},
  };
  for (int t = 0; t < 6; ++t) {
    const auto& l = lines[t];
    // The same tops as the field rows, so T4 (t = 3) lines up with the fourth of them at 216.
    const int top = 120 + 32 * t;
    rows.push_back({K::Edit, edit(l.nameBox), {440, top, 137, 28}, {}});
    rows.push_back({K::Label,
                    label(l.correctionLabel),
                    {608, l.correctionLabelTop, 53, 13},
                    QStringLiteral("Korekta T%1").arg(t + 1)});
    rows.push_back({K::Edit, edit(l.correctionBox), {672, top, 49, 28}, {}});
    rows.push_back({K::Label, label(l.unitLabel), {728, l.unitLabelTop, 20, 13}, "x0.1"});
  }
  return rows;
}

}  // namespace kwv
