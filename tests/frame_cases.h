// The frames every sending button gives with every box at its start text and
// the device address text "0".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame.h"

namespace kwv::test {

// "00 02 0A" for bytes {0, 2, 10}.
inline std::string hex(const std::vector<std::uint8_t>& bytes) { return hexBytes(bytes); }

inline std::string asciiHex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

// The configuration frame of the start texts: header, new address 1, the six
// names in channel order, six zero corrections, the info text, checksum 0x21C4.
inline std::string startConfigurationFrame() {
  std::string names;
  for (int t = 1; t <= 6; ++t) names += "Temperatura" + std::to_string(t);
  return "00 06 00 67 00 00 00 00 01" + asciiHex(names) + " 00 00 00 00 00 00" +
         asciiHex("123456789012345678901234") + " 21 C4";
}

inline const std::vector<std::pair<int, std::string>>& startTextFrames() {
  static const std::vector<std::pair<int, std::string>> frames = {
      {1, "00 02 00 04 00 00 00 21 08 08 0A 08 00 4A"},
      {2, "00 02 00 0C 00 00 00 25 41 42 43 44 45 46 47 48 49 4A 4B 4C 03 82"},
      {3, "00 02 00 06 00 00 00 31 01 01 21 01 01 01 00 60"},
      {4, "00 02 00 04 00 00 00 37 08 08 0A 08 00 60"},
      {5, "00 02 00 0C 00 00 00 3B 41 42 43 44 45 46 47 48 49 4A 4B 4C 03 98"},
      {6, "00 02 00 06 00 00 00 47 01 01 21 01 01 01 00 76"},
      {7, "00 02 00 04 00 00 00 4D 08 08 0A 08 00 76"},
      {8, "00 02 00 0C 00 00 00 51 41 42 43 44 45 46 47 48 49 4A 4B 4C 03 AE"},
      {9, "00 02 00 06 00 00 00 5D 01 01 21 01 01 01 00 8C"},
      {10, "00 02 00 04 00 00 00 63 08 08 0A 08 00 8C"},
      {11, "00 02 00 0C 00 00 00 67 41 42 43 44 45 46 47 48 49 4A 4B 4C 03 C4"},
      {12, "00 02 00 06 00 00 00 73 01 01 21 01 01 01 00 A2"},
      {13, "00 02 00 04 00 00 00 79 08 08 0A 08 00 A2"},
      {14, "00 02 00 0C 00 00 00 7D 41 42 43 44 45 46 47 48 49 4A 4B 4C 03 DA"},
      {15, "00 02 00 06 00 00 00 89 01 01 21 01 01 01 00 B8"},
      {16, "00 02 00 04 00 00 00 8F 08 08 0A 08 00 B8"},
      {17, "00 02 00 0C 00 00 00 93 41 42 43 44 45 46 47 48 49 4A 4B 4C 03 F0"},
      {18, "00 02 00 06 00 00 00 9F 01 01 21 01 01 01 00 CE"},
      {19, startConfigurationFrame()},
      {20, "00 02 00 02 00 00 00 07 01 01 00 0E"},
      {21, "00 02 00 03 00 00 00 18 06 00 02 00 26"},  // the first Auto Test of a run
      {22,
       "00 02 00 18 00 00 00 09 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 38 39 30 "
       "31 32 33 34 05 08"},
      {23, "00 02 00 06 00 00 00 01 01 02 23 04 25 06 00 5F"},
  };
  return frames;
}

}  // namespace kwv::test
