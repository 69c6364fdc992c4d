// What a click leaves on the status line, and what a save or a load tells
// beside it: the same for the window and for kwvctl.
#pragma once

#include <string>
#include <string_view>

#include "action_report.h"
#include "device_link.h"
#include "file_error.h"

namespace kwv {

// The status line after a send, a save and a load. Exact texts, as operators
// and their documents know them: shown as they stand, spelling included;
// never corrected.
namespace status {
inline constexpr std::string_view kPortOpened = "Port został otwrzony pomyslnie...";
inline constexpr std::string_view kPortNotOpened = "Nie można otworzyc portu";
inline constexpr std::string_view kFrameSent = "Wysłano ramke z danymi";
inline constexpr std::string_view kFrameNotSent = "Nie wysłano ramki z danymi";
inline constexpr std::string_view kSaved = "Zapisano dane do pliku ...";
inline constexpr std::string_view kNotSaved = "Nie zapisano danych do pliku ...";
inline constexpr std::string_view kLoaded = "Odczytano dane do pliku ...";
inline constexpr std::string_view kNotLoaded = "Nie odczytano danych z pliku ...";
}  // namespace status

// The status line a send leaves: that the port did not open, or whether the
// frame went out. (While the port is open, it says kPortOpened.)
std::string_view statusAfter(SendOutcome outcome);

enum class FileTask { Save, Load };

// The status line a save or a load leaves.
std::string_view statusAfter(FileTask task, const FileResult& result);

// What a save or a load tells beside the status line: why it failed, with
// the file's name ("cannot load /x/site.kwv: no such file"), or what to
// doubt of one done ("/x/site.kwv: read as UTF-8 ...").
ActionReport reportOf(FileTask task, const FileResult& result, const std::string& path);

}  // namespace kwv
