#include "commands.h"

#include <algorithm>

namespace kwv {

const FieldCommand* findFieldCommand(int button) {
  const auto it = std::find_if(kFieldCommands.begin(), kFieldCommands.end(),
                               [button](const FieldCommand& c) { return c.button == button; });
  return it == kFieldCommands.end() ? nullptr : &*it;
}

const NumberField* numberField(std::string_view box) {
  if (box == kAddressBox || box == kNewAddressBox) return &kAddressNumber;
  for (const Channel& t : kChannels) {
    if (t.correctionBox == box) return &kCorrectionNumber;
  }
  return nullptr;
}

int charsSent(std::string_view box) {
  if (numberField(box)) return 0;
  for (const FieldCommand& c : kFieldCommands) {
    for (const BoxSource& s : c.sources) {
      if (s.box == box) return s.maxChars;
    }
  }
  for (const Channel& t : kChannels) {
    if (t.nameBox == box) return static_cast<int>(kNameBytes);
  }
  if (box == kInfoBox) return static_cast<int>(kInfoBytes);
  return -1;
}

std::string fieldName(const FieldCommand& c) {
  if (c.button == kHeaderDigits.button) return "header.digits";
  if (c.button == kHeaderText.button) return "header.text";
  if (c.button == kHeaderNumber.button) return "header.number";
  for (std::size_t r = 0; r < kFieldRows.size(); ++r) {
    const FieldRow& row = kFieldRows[r];
    const std::string prefix = "row" + std::to_string(r + 1) + ".";
    if (c.button == row.pair.button) return prefix + "digits";
    if (c.button == row.text.button) return prefix + "text";
    if (c.button == row.number.button) return prefix + "number";
  }
  return "SpeedButton" + std::to_string(c.button);
}

}  // namespace kwv
