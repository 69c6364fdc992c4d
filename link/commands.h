// The 21 field sends: one row each, all run by one routine.
#pragma once

#include <array>
#include <cstdint>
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

// Every button that sends a frame: SpeedButton1 to SpeedButton23.
constexpr bool isSendButton(int button) { return button >= 1 && button <= 23; }

}  // namespace kwv
