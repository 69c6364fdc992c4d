// Saving the fourteen configuration boxes to a .kwv file and loading them
// from one: section "EEPROM", one key a box.
#pragma once

#include <array>
#include <string>
#include <string_view>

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

// In the order in which a save writes them and a load reads them.
inline constexpr std::array<ConfigurationKey, 14> kConfigurationKeys = {{
    {"Adres", "Edit30", "1"},
    {"Info", "Edit43", "123456789012345678901234"},
    {"Temperatura1", "Edit34", "TEMPERATURA1"},
    {"Temperatura2", "Edit35", "TEMPERATURA2"},
    {"Temperatura3", "Edit37", "TEMPERATURA3"},
    {"Temperatura4", "Edit36", "TEMPERATURA4"},
    {"Temperatura5", "Edit39", "TEMPERATURA5"},
    {"Temperatura6", "Edit38", "TEMPERATURA6"},
    {"Korekta1", "Edit27", "0"},
    {"Korekta2", "Edit28", "0"},
    {"Korekta3", "Edit29", "0"},
    {"Korekta4", "Edit31", "0"},
    {"Korekta5", "Edit32", "0"},
    {"Korekta6", "Edit33", "0"},
}};

namespace status {
inline constexpr std::string_view kSaved = "Zapisano dane do pliku ...";
inline constexpr std::string_view kNotSaved = "Nie zapisano danych do pliku ...";
inline constexpr std::string_view kLoaded = "Odczytano dane do pliku ...";
inline constexpr std::string_view kNotLoaded = "Nie odczytano danych z pliku ...";
}  // namespace status

// The outcome of a save or load: on failure, why, in words.
struct FileResult {
  bool ok = false;
  std::string reason;
  explicit operator bool() const { return ok; }
};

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
// Fails, and no box changes, when the file cannot be read whole.
FileResult loadConfigurationFile(Panel& panel, const std::string& path);

// The two picture buttons: ask for a file, save or load, report on the status
// line. A cancelled dialog changes nothing.
void SaveConfiguration(Panel& panel);
void LoadConfiguration(Panel& panel);

}  // namespace kwv
