/*
 * Builds the window's controls as one table of rows, taking box and button numbers from the tables
 * in boxes.h and adding positions and captions. The table is made at the first request and then
 * shared; the caption lookup searches it too. The remaining functions translate between button
 * names and numbers, choose fonts, colours and dialog settings, and place the window, without
 * keeping any state.
 */
#include "window_layout.h"

#include "boxes.h"

namespace kwv {
namespace {

constexpr std::string_view kButtonPrefix = "SpeedButton";

std::string label(int n) { return "Label" + std::to_string(n); }

// The labels of channel lines T1 to T6: "Korekta Tn" and "x0.1", each with
// its top, as the window places them.
struct ChannelLabels {
  int correction, correctionTop, unit, unitTop;
};
// The tops are stored because they keep no even step: the corrections run 128, 160 and so on by
// 32, but T6 stands at 286, not 288. The label numbers follow no order either.
constexpr ChannelLabels kChannelLabels[] = {
    {4, 128, 12, 132}, {5, 160, 13, 164}, {6, 192, 11, 196},
    {8, 224, 15, 228}, {9, 256, 16, 260}, {10, 286, 14, 292},
};
// makeRows() indexes both tables with the same channel number, so a channel without labels here
// would read past the end.
static_assert(std::size(kChannelLabels) == kChannels.size());

// The two address boxes are a few pixels wider than the three characters
// they take, so that "255" shows whole inside the border and beside the
// cursor, where 33 pixels would scroll its first digit out of sight.
constexpr int kAddressWidth = 39;

// Field rows and channel lines share these two, so they line up across the window. The sixth
// starts at 120 + 5 * 32 = 280 and its 28-pixel boxes end at 308, just above the buttons at 312.
constexpr int kFirstLineTop = 120;
constexpr int kLineStep = 32;

std::vector<ControlRow> makeRows() {
  using K = ControlKind;
  const auto s = [](std::string_view v) { return std::string(v); };
  std::vector<ControlRow> rows = {
      // Header area.
      {K::Label, label(2), {24, 16, 49, 13}, "Port COM:", Picture::None, kPortBox},
      {K::Edit, s(kPortBox), {80, 8, 57, 28}, {}},
      {K::Label, label(3), {152, 16, 30, 13}, "Adres:", Picture::None, kAddressBox},
      {K::Edit, s(kAddressBox), {192, 8, kAddressWidth, 28}, {}},
      {K::ArrowButton, buttonName(kHeaderText.button), {312, 56, 25, 28}, ">"},
      {K::Edit, s(kHeaderText.box), {40, 56, 273, 28}, {}},
      {K::ArrowButton, buttonName(kHeaderDigits.button), {80, 88, 25, 28}, ">"},
      {K::Edit, s(kHeaderDigits.box), {48, 88, 33, 28}, {}},
      {K::ArrowButton, buttonName(kHeaderNumber.button), {248, 88, 25, 28}, ">"},
      {K::Edit, s(kHeaderNumber.box), {168, 88, 81, 28}, {}},
      // Configuration area.
      {K::Label, label(7), {440, 64, 60, 13}, "Adres Nowy:", Picture::None, kNewAddressBox},
      {K::Edit, s(kNewAddressBox), {512, 56, kAddressWidth, 28}, {}},
      {K::PictureButton, buttonName(kLoadButton), {560, 56, 25, 25}, {}, Picture::Open},
      {K::PictureButton, buttonName(kSaveButton), {584, 56, 25, 25}, {}, Picture::Save},
      {K::Edit, s(kInfoBox), {440, 88, 281, 28}, {}},
      {K::EepromButton, buttonName(kConfigurationButton), {440, 312, 305, 28}, "Zapisz EEPROM >"},
      // Bottom.
      {K::AutoTestButton, buttonName(kAutoTestButton), {16, 312, 353, 28}, "Auto Test"},
      {K::StatusLine, label(1), {0, 352, 729, 13}, "..."},
  };

  // Field rows 1 to 6: each ">" stands right of the box it sends (the first
  // right of the one-digit box).
  for (std::size_t r = 0; r < kFieldRows.size(); ++r) {
    const FieldRow& row = kFieldRows[r];
    const int top = kFirstLineTop + kLineStep * static_cast<int>(r);
    // Each arrow starts on the last pixel column of the box to its left: the one-digit box covers
    // 56 to 72, and its arrow begins at 72. A change to a box's width must move its arrow too.
    rows.push_back({K::ArrowButton, buttonName(row.pair.button), {72, top, 25, 28}, ">"});
    rows.push_back({K::ArrowButton, buttonName(row.text.button), {240, top, 25, 28}, ">"});
    rows.push_back({K::ArrowButton, buttonName(row.number.button), {344, top, 25, 28}, ">"});
    rows.push_back({K::Edit, s(row.pair.box), {16, top, 33, 28}, {}});
    rows.push_back({K::Edit, s(row.single), {56, top, 17, 28}, {}});
    rows.push_back({K::Edit, s(row.text.box), {104, top, 137, 28}, {}});
    rows.push_back({K::Edit, s(row.number.box), {272, top, 73, 28}, {}});
  }

  // Channel lines T1 to T6: name box, "Korekta Tn", correction box, "x0.1".
  for (std::size_t t = 0; t < kChannels.size(); ++t) {
    const ChannelLabels& l = kChannelLabels[t];
    const int top = kFirstLineTop + kLineStep * static_cast<int>(t);
    rows.push_back({K::Edit, s(kChannels[t].nameBox), {440, top, 137, 28}, {}});
    // The last member ties the label to its box, which is how boxCaption() finds it. For t = 2
    // this is Label6, "Korekta T3", at top 192, naming Edit29.
    rows.push_back({K::Label,
                    label(l.correction),
                    {608, l.correctionTop, 53, 13},
                    "Korekta T" + std::to_string(t + 1),
                    Picture::None,
                    kChannels[t].correctionBox});
    rows.push_back({K::Edit, s(kChannels[t].correctionBox), {672, top, 49, 28}, {}});
    rows.push_back({K::Label, label(l.unit), {728, l.unitTop, 20, 13}, "x0.1"});
  }
  return rows;
}

}  // namespace

const std::vector<ControlRow>& controlRows() {
  // Built once and kept, so references to the rows, and the captions that boxCaption() returns as
  // views, outlive the call.
  static const std::vector<ControlRow> rows = makeRows();
  return rows;
}

std::string buttonName(int number) { return std::string(kButtonPrefix) + std::to_string(number); }

// The inverse of buttonName() for 1 to 9999; 0 means that the name is no button's. "SpeedButton23"
// gives 2, then 2 * 10 + 3 = 23.
int buttonNumber(std::string_view name) {
  if (!name.starts_with(kButtonPrefix)) return 0;
  const auto digits = name.substr(kButtonPrefix.size());
  // A leading zero is refused so that each number has one spelling, and four digits at most keep
  // the sum far from overflow.
  if (digits.empty() || digits.size() > 4 || digits[0] == '0') return 0;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

Typeface buttonFont(ControlKind kind) {
  Typeface f = kBoxFont;
  f.pixelSize = kind == ControlKind::ArrowButton ? 15 : 19;
  f.advance = 0;
  return f;
}

Rgb buttonColour(ControlKind kind) {
  return kind == ControlKind::EepromButton ? Rgb{255, 0, 0} : Rgb{0, 128, 0};
}

const FileDialogSettings& fileDialogSettings(FileDialog dialog) {
  static constexpr FileDialogSettings kOpen = {"Pliki konfiguracji KWV", "*.kwv", "kwv"};
  static constexpr FileDialogSettings kSave = {"Plik konfiguracji KWV", "*.kwv", "kwv"};
  return dialog == FileDialog::Open ? kOpen : kSave;
}

// Empty for a box that no label names, such as those of the field rows.
std::string_view boxCaption(std::string_view box) {
  for (const ControlRow& row : controlRows()) {
    if (row.kind == ControlKind::Label && row.names == box) return row.caption;
  }
  return {};
}

std::optional<Rgb> statusColour(StatusTone tone) {
  switch (tone) {
    case StatusTone::Done:
      // No colour of its own: the caller decides what a normal status line looks like.
      return std::nullopt;
    case StatusTone::Warning:
      return Rgb{168, 84, 0};
    case StatusTone::Failure:
      return Rgb{200, 0, 0};
  }
  return std::nullopt;
}

// Centres each axis on its own; where the window is larger than the area, it starts at the area's
// left or top edge instead of before it. A width of 800 in an area 1000 wide from 100 gives 100 +
// 200 / 2 = 200. The size is never reduced.
Rect placeWindow(int width, int height, const Rect& available) {
  const int x =
      width <= available.width ? available.left + (available.width - width) / 2 : available.left;
  const int y =
      height <= available.height ? available.top + (available.height - height) / 2 : available.top;
  return {x, y, width, height};
}

}  // namespace kwv
