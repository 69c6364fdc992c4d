// Saving the fourteen configuration boxes to a .kwv file and loading them
// from one: section "EEPROM", one key a box.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "boxes.h"
#include "file_error.h"
#include "panel.h"

namespace kwv {

struct ConfigurationKey {
  std::string_view key;
  std::string_view box;
  std::string_view fallback;  // what a load gives when the file lacks the key
};

inline constexpr std::string_view kConfigurationSection = "EEPROM";

// A value is loaded with at most this many characters.
inline constexpr std::size_t kMaxValueLength = 2047;

// In the order in which a save writes them and a load reads them: the new
// address, the info text, then the channels' names and corrections, T1 to T6.
inline constexpr std::array<ConfigurationKey, 14> kConfigurationKeys = {{
    {"Adres", kNewAddressBox, "1"},
    {"Info", kInfoBox, "123456789012345678901234"},
    {"Temperatura1", kChannels[0].nameBox, "TEMPERATURA1"},
    {"Temperatura2", kChannels[1].nameBox, "TEMPERATURA2"},
    {"Temperatura3", kChannels[2].nameBox, "TEMPERATURA3"},
    {"Temperatura4", kChannels[3].nameBox, "TEMPERATURA4"},
    {"Temperatura5", kChannels[4].nameBox, "TEMPERATURA5"},
    {"Temperatura6", kChannels[5].nameBox, "TEMPERATURA6"},
    {"Korekta1", kChannels[0].correctionBox, "0"},
    {"Korekta2", kChannels[1].correctionBox, "0"},
    {"Korekta3", kChannels[2].correctionBox, "0"},
    {"Korekta4", kChannels[3].correctionBox, "0"},
    {"Korekta5", kChannels[4].correctionBox, "0"},
    {"Korekta6", kChannels[5].correctionBox, "0"},
}};

// Writes the fourteen box texts into the file (UTF-8 path), all or none.
// Other sections, keys and bytes of an existing file stay, and so do its
// text form (8-bit, UTF-8 mark, UTF-16), permissions, owner and links; a
// file that already holds the values as they would be written is left
// untouched. Fails, with the file as it was, on a read-only file, a folder
// that does not exist, a full disk, a file that cannot be read whole, and a
// box text with a line break or a NUL.
FileResult saveConfigurationFile(const Panel& panel, const std::string& path);

// Reads the fourteen keys of the file into their boxes (at most
// kMaxValueLength characters each), the default for a key the file lacks.
// Fails, and no box changes, when the file cannot be read whole or has no
// section "EEPROM" (every file a save writes has it: a file without it is
// no configuration file). Warns when an 8-bit file reads as UTF-8.
FileResult loadConfigurationFile(Panel& panel, const std::string& path);

}  // namespace kwv
