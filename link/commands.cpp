/*
 * Works out which boxes a send button reads, how many characters of each are sent, and where that
 * differs from what was typed. boxesRead ties a button to its boxes and sendingButton searches it
 * in reverse, while numberField and charsSent sort a box into number, text or neither. The two
 * sentOtherwise functions build on these: the one for a button runs the one for a single box over
 * everything boxesRead lists.
 */
#include "commands.h"

#include <algorithm>
#include <utility>

#include "parse_int.h"
#include "window_layout.h"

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

std::vector<std::string_view> boxesRead(int button) {
  // Port and address come first whatever the button, so a number without a command still gives
  // these two.
  std::vector<std::string_view> boxes = {kPortBox, kAddressBox};
  if (button == kConfigurationButton) {
    boxes.push_back(kNewAddressBox);
    for (const Channel& t : kChannels) boxes.push_back(t.nameBox);
    for (const Channel& t : kChannels) boxes.push_back(t.correctionBox);
    boxes.push_back(kInfoBox);
  } else if (const FieldCommand* c = findFieldCommand(button)) {
    for (const BoxSource& s : c->sources) {
      if (!s.box.empty()) boxes.push_back(s.box);
    }
  }
  return boxes;
}

int sendingButton(std::string_view box) {
  // Counts up from 1 until isSendButton refuses a number, so send buttons must be numbered without
  // a gap. Port and address are left out because boxesRead lists them for every button and they
  // would match the first one tried.
  for (int button = 1; isSendButton(button); ++button) {
    const auto read = boxesRead(button);
    if (box != kPortBox && box != kAddressBox &&
        std::find(read.begin(), read.end(), box) != read.end()) {
      return button;
    }
  }
  return 0;
}

std::optional<SentOtherwise> sentOtherwise(std::string_view box, std::string_view text) {
  using Why = SentOtherwise::Why;
  if (const BoxInfo* info = findBox(box)) box = info->name;  // outlives the caller's text
  if (const NumberField* number = numberField(box)) {
    // ParseIntDef falls back to its default where a text gives the same
    // value with two different defaults only if it is read.
    const std::int32_t read = ParseIntDef(text, 0);
    const bool isNumber = read == ParseIntDef(text, 1);
    const std::int32_t value = isNumber ? read : number->fallback;
    if (isNumber && value >= number->least && value <= number->most) return std::nullopt;
    // Only the low eight bits go out: 300 becomes 44. Where the range reaches below zero the byte
    // is taken as signed, so 200 counts as -56. A text that is no number is reported even if its
    // fallback lies in range.
    const auto byte = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
    const std::int32_t device = number->least < 0 ? static_cast<std::int8_t>(byte) : byte;
    return SentOtherwise{isNumber ? Why::NotInByte : Why::NoNumber,
                         {},
                         byte,
                         device,
                         box,
                         std::string(text),
                         number};
  }
  const int chars = charsSent(box);
  // Lengths are in bytes: with a limit of 12, a text of 12 passes and one of 13 is cut.
  if (chars < 0 || text.size() <= static_cast<std::size_t>(chars)) return std::nullopt;
  return SentOtherwise{Why::Cut, std::string(text.substr(0, static_cast<std::size_t>(chars))),
                       0,        0,
                       box,      std::string(text)};
}

std::vector<SentOtherwise> sentOtherwise(int button, const Panel& panel) {
  std::vector<SentOtherwise> boxes;
  for (const std::string_view box : boxesRead(button)) {
    if (auto sent = sentOtherwise(box, panel.boxText(box))) boxes.push_back(std::move(*sent));
  }
  return boxes;
}

// These name commands, not boxes: the first row's pair command is "row1.digits", while its box is
// "row1.pair", so findNamedBox does not know the former.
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
  return buttonName(c.button);
}

}  // namespace kwv
