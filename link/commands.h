// The 21 field sends, one row each, all run by one routine, and the layout
// of the configuration frame. Which boxes each reads comes from the panel's
// box table; where its bytes land in the device's data area is written here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boxes.h"
#include "frame.h"
#include "panel.h"

namespace kwv {

// Up to `maxChars` characters of a box go to consecutive data bytes from
// `firstByte` on.
struct BoxSource {
  std::string_view box;
  std::uint8_t firstByte;
  std::uint8_t maxChars;
};

struct FieldCommand {
  int button;  // SpeedButtonN
  Encoding encoding;
  std::uint8_t startOffset;
  std::uint8_t dataLength;
  std::array<BoxSource, 2> sources;  // an unused source has no box name
  std::uint32_t flaggedBytes;        // bit i set: data byte i gets the flag bit
};

namespace layout {

// A field send takes as many characters of a box as the operator may type.
constexpr std::uint8_t width(std::string_view box) {
  return static_cast<std::uint8_t>(findBox(box)->maxLength);
}

// A position of the data area, from a sum of positions and widths.
constexpr std::uint8_t position(int p) { return static_cast<std::uint8_t>(p); }

// The header fields lie one after the other from position 1, then the six
// field rows of 22 positions each: in each row the two-digit box, a byte no
// box fills, the one-digit box, the 12-character box and the six-digit box
// with the flag on its third digit.
inline constexpr std::uint8_t kHeaderStart = 1;
inline constexpr std::uint8_t kFirstRowBase = position(
    kHeaderStart + width(kHeaderNumber.box) + width(kHeaderDigits.box) + width(kHeaderText.box));
inline constexpr std::uint8_t kSingleByte = position(width(kFieldRows[0].pair.box) + 1);
inline constexpr std::uint8_t kPairLength = position(kSingleByte + width(kFieldRows[0].single));
inline constexpr std::uint8_t kTextStart = kPairLength;
inline constexpr std::uint8_t kNumberStart = position(kTextStart + width(kFieldRows[0].text.box));
inline constexpr std::uint8_t kRowSpan = position(kNumberStart + width(kFieldRows[0].number.box));
inline constexpr std::uint32_t kRowNumberFlags = 1u << 2;
inline constexpr std::uint32_t kHeaderNumberFlags = (1u << 2) | (1u << 4);

constexpr FieldCommand single(SentBox s, Encoding e, std::uint8_t start, std::uint32_t flags) {
  return {s.button, e, start, width(s.box), {{{s.box, 0, width(s.box)}, {}}}, flags};
}

constexpr std::array<FieldCommand, 21> fieldCommands() {
  constexpr auto D = Encoding::Digit;
  constexpr auto T = Encoding::Text;
  std::array<FieldCommand, 21> commands{};
  std::size_t i = 0;
  const std::uint8_t digitsStart = position(kHeaderStart + width(kHeaderNumber.box));
  commands[i++] = single(kHeaderNumber, D, kHeaderStart, kHeaderNumberFlags);
  commands[i++] = single(kHeaderDigits, D, digitsStart, 0);
  commands[i++] = single(kHeaderText, T, position(digitsStart + width(kHeaderDigits.box)), 0);
  std::uint8_t base = kFirstRowBase;
  for (const FieldRow& row : kFieldRows) {
    commands[i++] = {
        row.pair.button,
        D,
        base,
        kPairLength,
        {{{row.pair.box, 0, width(row.pair.box)}, {row.single, kSingleByte, width(row.single)}}},
        0};
    commands[i++] = single(row.text, T, position(base + kTextStart), 0);
    commands[i++] = single(row.number, D, position(base + kNumberStart), kRowNumberFlags);
    base = position(base + kRowSpan);
  }
  return commands;
}

}  // namespace layout

inline constexpr std::array<FieldCommand, 21> kFieldCommands = layout::fieldCommands();

// The highest position of the device's data area that field data reaches.
inline constexpr std::size_t kLastPosition =
    layout::kFirstRowBase + kFieldRows.size() * layout::kRowSpan - 1;

static_assert(layout::kFirstRowBase == 33 && layout::kRowSpan == 22 && kLastPosition == 164,
              "the field rows fill positions 33 to 164");
static_assert(layout::kSingleByte == 3 && layout::kPairLength == 4,
              "one byte between the two-digit and the one-digit box");

// The row of a field-send button, or nullptr for any other button.
const FieldCommand* findFieldCommand(int button);

// Auto Test: three digits into positions 24 to 26, inside the 24-character text.
inline constexpr std::uint8_t kAutoTestStart = 24;
inline constexpr std::uint8_t kAutoTestDigits = 3;

// The configuration frame, from start offset 0: data byte 0 the new address,
// then the six channel names, the six corrections and the info text.
inline constexpr std::size_t kNameBytes = 12;
inline constexpr std::size_t kInfoBytes = 24;
inline constexpr std::size_t kFirstNameByte = 1;
inline constexpr std::size_t kFirstCorrectionByte = kFirstNameByte + kChannels.size() * kNameBytes;
inline constexpr std::size_t kInfoByte = kFirstCorrectionByte + kChannels.size();
inline constexpr std::uint8_t kConfigDataLength = static_cast<std::uint8_t>(kInfoByte + kInfoBytes);
static_assert(kConfigDataLength == 103, "the configuration frame carries 103 data bytes");

// The transmit buffer holds the longest frame: the configuration frame.
static_assert(kFrameBufferSize == frameLength(kConfigDataLength));
static_assert(frameLength(layout::width(kHeaderText.box)) < kFrameBufferSize);

// A box that a frame reads as a number: the value ParseIntDef gives for a
// text it cannot read, and the values that the number's byte holds as the
// device reads it (an address from 0 to 255, a correction in tenths from
// -128 to 127, negative in two's complement). Outside them only the low 8
// bits go out.
struct NumberField {
  std::int32_t fallback;
  std::int32_t least;
  std::int32_t most;
};
inline constexpr NumberField kAddressNumber{1, 0, 255};
inline constexpr NumberField kCorrectionNumber{0, -128, 127};

// The number a box is read as (the device address, the new address, the
// corrections), or nullptr for a box read as text.
const NumberField* numberField(std::string_view box);

// The boxes a press of SpeedButton1..SpeedButton23 reads: the port, the
// device address and the boxes its frame carries.
std::vector<std::string_view> boxesRead(int button);

// The button whose frame carries a box: the ">" of a field box's group,
// "Zapisz EEPROM >" for a configuration box; 0 for the port and the device
// address, which every send reads.
int sendingButton(std::string_view box);

// A box whose text does not go out as typed, and how it goes out: a text
// longer than its field is cut; a number box whose text is no number sends
// its default, and one whose number does not fit its byte the low 8 bits.
// It carries all that a front end needs to say so.
struct SentOtherwise {
  enum class Why { Cut, NoNumber, NotInByte };
  Why why;
  std::string sent;                     // Cut: the characters that go out (Windows-1250)
  std::uint8_t byte = 0;                // a number box: the byte that goes out
  std::int32_t value = 0;               // and the value the device reads from it
  std::string_view box;                 // the box's control name, from the box table
  std::string typed;                    // and its text (Windows-1250)
  const NumberField* number = nullptr;  // a number box: its default and its byte's values
};

// Nothing when a box's text goes out as typed (the port box, which no frame
// carries, always does).
std::optional<SentOtherwise> sentOtherwise(std::string_view box, std::string_view text);

// Each box that a press of SpeedButton1..SpeedButton23 reads whose text
// does not go out as typed, in the order the press reads them.
std::vector<SentOtherwise> sentOtherwise(int button, const Panel& panel);

// How many characters of a box a frame takes: K for a box a field send or
// the configuration frame copies, 0 for a box read as a number, -1 for a
// box no frame carries (the port).
int charsSent(std::string_view box);

// What a field send is called on the command line and in the virtual
// device's report: "row1.digits", "row1.text", "row1.number" for the three
// ">" of field row 1, "header.digits", "header.text", "header.number".
std::string fieldName(const FieldCommand& command);

}  // namespace kwv
