// The window's edit boxes and buttons as the actions know them: each box's
// control name, start text and the most characters the operator may type,
// and how the boxes group into field rows, header fields and channels.
// Every other table (the sends, the file keys, the command line's names,
// the window's layout) names its boxes through these.
#pragma once

#include <array>
#include <string_view>

namespace kwv {

struct BoxInfo {
  std::string_view name;
  std::string_view startText;  // ASCII, hence also valid Windows-1250
  int maxLength;
};

// The port box takes a device path as long as Linux allows one (by-id names
// run to about 90 characters), and a short COM name elsewhere.
#ifdef _WIN32
inline constexpr int kPortBoxMaxLength = 6;
#else
inline constexpr int kPortBoxMaxLength = 4095;
#endif

// Edit1..Edit43 in the order of their numbers, which is also their tab order.
inline constexpr std::array<BoxInfo, 43> kBoxes = {{
    // Field rows 1 to 6: two-digit, one-digit, 12-character and six-digit box.
    {"Edit1", "88", 2},
    {"Edit2", "8", 1},
    {"Edit3", "ABCDEFGHIJKL", 12},
    {"Edit4", "111111", 6},
    {"Edit5", "88", 2},
    {"Edit6", "8", 1},
    {"Edit7", "ABCDEFGHIJKL", 12},
    {"Edit8", "111111", 6},
    {"Edit9", "88", 2},
    {"Edit10", "8", 1},
    {"Edit11", "ABCDEFGHIJKL", 12},
    {"Edit12", "111111", 6},
    {"Edit13", "88", 2},
    {"Edit14", "8", 1},
    {"Edit15", "ABCDEFGHIJKL", 12},
    {"Edit16", "111111", 6},
    {"Edit17", "88", 2},
    {"Edit18", "8", 1},
    {"Edit19", "ABCDEFGHIJKL", 12},
    {"Edit20", "111111", 6},
    {"Edit21", "88", 2},
    {"Edit22", "8", 1},
    {"Edit23", "ABCDEFGHIJKL", 12},
    {"Edit24", "111111", 6},
    // Port and device address.
    {"Edit25", "COM1", kPortBoxMaxLength},
    {"Edit26", "0", 3},
    // Configuration area: corrections, new address, channel names, info text.
    {"Edit27", "0", 4},
    {"Edit28", "0", 4},
    {"Edit29", "0", 4},
    {"Edit30", "1", 3},
    {"Edit31", "0", 4},
    {"Edit32", "0", 4},
    {"Edit33", "0", 4},
    {"Edit34", "Temperatura1", 12},
    {"Edit35", "Temperatura2", 14},
    {"Edit36", "Temperatura4", 14},
    {"Edit37", "Temperatura3", 14},
    {"Edit38", "Temperatura6", 14},
    {"Edit39", "Temperatura5", 14},
    // Header area: two-digit field, 24-character text, six-digit field.
    {"Edit40", "11", 2},
    {"Edit41", "123456789012345678901234", 24},
    {"Edit42", "123456", 6},
    {"Edit43", "123456789012345678901234", 24},
}};

// The row of a control name, or nullptr for a name that is no edit box.
constexpr const BoxInfo* findBox(std::string_view name) {
  for (const BoxInfo& box : kBoxes) {
    if (box.name == name) return &box;
  }
  return nullptr;
}

inline constexpr std::string_view kPortBox = "Edit25";
inline constexpr std::string_view kAddressBox = "Edit26";
inline constexpr std::string_view kNewAddressBox = "Edit30";
inline constexpr std::string_view kInfoBox = "Edit43";

// A box with the ">" button beside it that sends it.
struct SentBox {
  std::string_view box;
  int button;  // SpeedButtonN
};

// The header area: six-digit field, two-digit field, 24-character text.
inline constexpr SentBox kHeaderNumber = {"Edit42", 23};
inline constexpr SentBox kHeaderDigits = {"Edit40", 20};
inline constexpr SentBox kHeaderText = {"Edit41", 22};

// Field rows 1 to 6 from the top. The first ">" sends the two-digit and
// the one-digit box together, the second the 12-character box, the third
// the six-digit box.
struct FieldRow {
  SentBox pair;  // the two-digit box and the first ">"
  std::string_view single;
  SentBox text;
  SentBox number;
};
inline constexpr std::array<FieldRow, 6> kFieldRows = {{
    {{"Edit1", 1}, "Edit2", {"Edit3", 2}, {"Edit4", 3}},
    {{"Edit5", 4}, "Edit6", {"Edit7", 5}, {"Edit8", 6}},
    {{"Edit9", 7}, "Edit10", {"Edit11", 8}, {"Edit12", 9}},
    {{"Edit13", 10}, "Edit14", {"Edit15", 11}, {"Edit16", 12}},
    {{"Edit17", 13}, "Edit18", {"Edit19", 14}, {"Edit20", 15}},
    {{"Edit21", 16}, "Edit22", {"Edit23", 17}, {"Edit24", 18}},
}};

// The boxes of channels T1 to T6 as the window shows them from the top; the
// box numbers do not follow that order.
struct Channel {
  std::string_view nameBox;
  std::string_view correctionBox;
};
inline constexpr std::array<Channel, 6> kChannels = {{
    {"Edit34", "Edit27"},
    {"Edit35", "Edit28"},
    {"Edit37", "Edit29"},
    {"Edit36", "Edit31"},
    {"Edit39", "Edit32"},
    {"Edit38", "Edit33"},
}};

// The buttons with actions of their own; every other one up to 23 is a ">".
inline constexpr int kConfigurationButton = 19;  // "Zapisz EEPROM >"
inline constexpr int kAutoTestButton = 21;       // "Auto Test"
inline constexpr int kSaveButton = 24;           // the diskette
inline constexpr int kLoadButton = 25;           // the open folder

// Every button that sends a frame: SpeedButton1 to SpeedButton23.
constexpr bool isSendButton(int button) { return button >= 1 && button <= 23; }

}  // namespace kwv
