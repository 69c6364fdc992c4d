// The 21 field sends: one row each, all run by one routine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame.h"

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

extern const std::array<FieldCommand, 21> kFieldCommands;

// The row of a field-send button, or nullptr for any other button.
const FieldCommand* findFieldCommand(int button);

// The two buttons with sends of their own.
inline constexpr int kConfigurationButton = 19;  // "Zapisz EEPROM >"
inline constexpr int kAutoTestButton = 21;       // "Auto Test"

// Auto Test: three digits into positions 24 to 26, inside the 24-character text.
inline constexpr std::uint8_t kAutoTestStart = 24;
inline constexpr std::uint8_t kAutoTestDigits = 3;

// The configuration frame, from start offset 0: data byte 0 the new address,
// then the six channel names, the six corrections and the info text.
inline constexpr std::uint8_t kConfigDataLength = 103;
inline constexpr std::size_t kNameBytes = 12;
inline constexpr std::size_t kFirstNameByte = 1;
inline constexpr std::size_t kFirstCorrectionByte = 73;
inline constexpr std::size_t kInfoByte = 79;
inline constexpr std::size_t kInfoBytes = 24;

// The highest position of the device's data area that field data reaches.
inline constexpr std::size_t kLastPosition = 164;

// What a field send is called on the command line and in the virtual
// device's report: "row1.digits", "row1.text", "row1.number" for the three
// ">" of field row 1, "header.digits", "header.text", "header.number".
std::string fieldName(const FieldCommand& command);

// Every button that sends a frame: SpeedButton1 to SpeedButton23.
constexpr bool isSendButton(int button) { return button >= 1 && button <= 23; }

}  // namespace kwv
