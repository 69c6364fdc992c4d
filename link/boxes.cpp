/*
 * Holds the fixed table of edit boxes and finds a row by its control name. The table is constant
 * and its texts are literals, so sentOtherwise can keep a row's name as a view instead of a copy.
 */
#include "boxes.h"

#include <algorithm>

namespace kwv {

// The extern declaration in boxes.h makes this array visible to other sources; a const at
// namespace scope is otherwise local to its own. Each start text fits its maxLength
// ("Temperatura1" just fills the 12 of Edit34), and another row needs the size changed here and in
// the header.
const std::array<BoxInfo, 43> kBoxes = {{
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

// Names are compared exactly, letter case included: "Edit7" is found, "edit7" gives nullptr.
const BoxInfo* findBox(std::string_view name) {
  const auto it =
      std::find_if(kBoxes.begin(), kBoxes.end(), [&](const BoxInfo& b) { return b.name == name; });
  return it == kBoxes.end() ? nullptr : &*it;
}

}  // namespace kwv
