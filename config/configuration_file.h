// Saving the fourteen configuration boxes to a .kwv file and loading them
// from one: section "EEPROM", one key a box.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boxes.h"
#include "file_error.h"
#include "panel.h"

namespace kwv {

class HeldFile;  // file_io.h

// The bytes of a file as a load read it or a save left it; nothing for no
// file.
using FileContent = std::optional<std::string>;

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
// box text with a line break or a NUL. The file is read and replaced under
// the lock of saves, so that two saves at once keep both changes; `held`,
// where it holds the file, is that lock taken before the load of the same
// file, so that nothing comes between that load and this save.
//
// `expected`, where given, is what the file must still hold (nothing: no
// file) for the save to go ahead: a file changed otherwise meanwhile
// fails (kind Changed). `written` gets the file's bytes as the save left
// them.
FileResult saveConfigurationFile(const Panel& panel, const std::string& path,
                                 HeldFile* held = nullptr, const FileContent* expected = nullptr,
                                 FileContent* written = nullptr);

// Reads the fourteen keys of the file into their boxes (at most
// kMaxValueLength characters each), the default for a key the file lacks.
// Fails, and no box changes, when the file cannot be read whole or has no
// section "EEPROM" (every file a save writes has it: a file without it is
// no configuration file). Warns when an 8-bit file reads as UTF-8. Read
// through `held` where that holds the file.
FileResult loadConfigurationFile(Panel& panel, const std::string& path,
                                 const HeldFile* held = nullptr, FileContent* read = nullptr);

// The bytes of a file now (nothing when there is none, or it cannot be read).
FileContent configurationFileContent(const std::string& path);

// A key whose value another program changed in a file since it was read,
// to a value a save of the panel would overwrite (box texts, Windows-1250).
struct OverwrittenKey {
  std::string_view key;
  std::string theirs;
  std::string ours;
};

// The keys that a save of the panel would overwrite of what another
// program wrote into a file, which held `then` when it was loaded or last
// saved and holds `now`.
std::vector<OverwrittenKey> overwrittenSince(const Panel& panel, const FileContent& then,
                                             const FileContent& now);

}  // namespace kwv
