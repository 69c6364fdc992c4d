// kwvctl: the window's sends from the command line, for scripts and
// production lines.
#include <QCoreApplication>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "boxes.h"
#include "commands.h"
#include "configuration_file.h"
#include "cp1250.h"
#include "device_link.h"
#include "frame.h"
#include "memory_panel.h"
#include "terminal_text.h"

namespace {

constexpr const char* kHelp = R"(Usage:
  kwvctl [--port NAME] [--address TEXT] [--load FILE] [--dry-run] [--repeat N]
         ACTION [BOX=TEXT ...]
  kwvctl save FILE [BOX=TEXT ...]
  kwvctl load FILE
  kwvctl --list-ports
  kwvctl --help

Sends the frame of one button of the KWV3R5N84H Programer window to the
device, exactly as a click on that button does: open the port, write the
frame, close the port. Every box starts with the text the window starts with.

"save" writes the fourteen configuration boxes to a .kwv file as the
window's diskette button does; "load" prints what a .kwv file puts in them.

Actions:
  SpeedButton1 .. SpeedButton23   the button of that name
  rowR.digits                     first ">" of field row R (1..6): two-digit and one-digit box
  rowR.text                       second ">" of field row R: 12-character box
  rowR.number                     third ">" of field row R: six-digit box
  header.digits                   two-digit field (SpeedButton20)
  header.text                     24-character text (SpeedButton22)
  header.number                   six-digit field (SpeedButton23)
  autotest                        "Auto Test": three pseudo-random digits (SpeedButton21)
  eeprom                          "Zapisz EEPROM >": the configuration frame (SpeedButton19)

Options:
  --port NAME      the port box (Edit25), default COM1; a path such as
                   /dev/ttyUSB0, a name in /dev such as ttyUSB0, or COMn
                   (the n-th built-in port, /dev/ttyS(n-1))
  --address TEXT   the device address box (Edit26), default 0
  --load FILE      fill the configuration boxes from a .kwv file first
  --dry-run        open no port; print each frame as hexadecimal bytes
  --repeat N       press the button N times (Auto Test digits go on)
  --list-ports     list the serial ports the system reports
  --help           show this text
  BOX=TEXT         set a box (Edit1 .. Edit43) before the press

Exit status: 0 every frame went out (or the file was saved or loaded), 1 the
port did not open, a write failed, or the file could not be saved or loaded,
2 usage error.

Examples:
  kwvctl --port ttyUSB0 --address 5 row1.text Edit3="Łódź"
  kwvctl --dry-run eeprom Edit34=Kocioł Edit27=-5
  kwvctl --port /dev/ttyUSB0 --repeat 10 autotest
  kwvctl save site.kwv Edit30=7 Edit34="Piec 1"
  kwvctl --load site.kwv --port ttyUSB0 eeprom
)";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::optional<int> parseNumber(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::map<std::string, int, std::less<>> actionNames() {
  std::map<std::string, int, std::less<>> names;
  for (int button = 1; button <= 23; ++button) {
    names["SpeedButton" + std::to_string(button)] = button;
  }
  for (const auto& command : kwv::kFieldCommands) names[kwv::fieldName(command)] = command.button;
  names["autotest"] = kwv::kAutoTestButton;
  names["eeprom"] = kwv::kConfigurationButton;
  return names;
}

// Sets a box from a command-line text, converted to Windows-1250.
void setBox(kwv::MemoryPanel& panel, std::string_view box, std::string_view text) {
  if (!kwv::findBox(box)) throw UsageError("unknown box '" + std::string(box) + "'");
  const auto utf8 = kwv::fromTerminal(text);
  const auto bytes = utf8 ? kwv::cp1250::fromUtf8(*utf8) : std::nullopt;
  if (!bytes) {
    throw UsageError("the text for " + std::string(box) +
                     " holds a character that Windows-1250 cannot hold");
  }
  panel.setBoxText(box, *bytes);
}

int listPorts() {
  const auto ports = kwv::availablePorts();
  if (ports.empty()) std::cerr << "kwvctl: the system reports no serial ports\n";
  for (const auto& p : ports) {
    std::cout << p.name << '\t' << p.systemLocation << '\t'
              << (p.description.empty() ? "-" : p.description);
    if (!p.manufacturer.empty()) std::cout << " (" << p.manufacturer << ')';
    if (p.vendorId && p.productId) {
      char ids[16];
      std::snprintf(ids, sizeof ids, "%04x:%04x", *p.vendorId, *p.productId);
      std::cout << '\t' << ids;
    }
    std::cout << '\n';
  }
  return 0;
}

// BOX=TEXT arguments from `first` on.
void setBoxes(kwv::MemoryPanel& panel, const std::vector<std::string_view>& args,
              std::size_t first) {
  for (std::size_t i = first; i < args.size(); ++i) {
    const auto eq = args[i].find('=');
    if (eq == std::string_view::npos) {
      throw UsageError("expected BOX=TEXT, got '" + std::string(args[i]) + "'");
    }
    setBox(panel, args[i].substr(0, eq), args[i].substr(eq + 1));
  }
}

int reportFile(bool ok, std::string_view success, std::string_view failure) {
  std::cout << kwv::toTerminal(ok ? success : failure) << '\n';
  return ok ? 0 : 1;
}

int save(kwv::MemoryPanel& panel, const std::vector<std::string_view>& args, std::size_t i) {
  if (i + 1 >= args.size()) throw UsageError("save needs a FILE");
  setBoxes(panel, args, i + 2);
  return reportFile(kwv::saveConfigurationFile(panel, std::string(args[i + 1])),
                    kwv::status::kSaved, kwv::status::kNotSaved);
}

int load(kwv::MemoryPanel& panel, const std::vector<std::string_view>& args, std::size_t i) {
  if (i + 2 != args.size()) throw UsageError("load takes one FILE");
  if (!kwv::loadConfigurationFile(panel, std::string(args[i + 1]))) {
    return reportFile(false, {}, kwv::status::kNotLoaded);
  }
  for (const auto& k : kwv::kConfigurationKeys) {
    std::cout << k.box << '=' << kwv::toTerminal(kwv::cp1250::toUtf8(panel.boxText(k.box))) << '\n';
  }
  return 0;
}

int run(const std::vector<std::string_view>& args) {
  kwv::MemoryPanel panel;
  bool dryRun = false;
  int repeat = 1;
  std::size_t i = 0;

  const auto value = [&](std::string_view option) {
    if (i + 1 >= args.size()) throw UsageError(std::string(option) + " needs a value");
    return args[++i];
  };
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    const auto arg = args[i];
    if (arg == "--help") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--list-ports") {
      return listPorts();
    } else if (arg == "--dry-run") {
      dryRun = true;
    } else if (arg == "--port") {
      setBox(panel, kwv::kPortBox, value(arg));
    } else if (arg == "--address") {
      setBox(panel, kwv::kAddressBox, value(arg));
    } else if (arg == "--load") {
      if (!kwv::loadConfigurationFile(panel, std::string(value(arg)))) {
        return reportFile(false, {}, kwv::status::kNotLoaded);
      }
    } else if (arg == "--repeat") {
      const auto n = parseNumber(value(arg));
      if (!n || *n < 1) throw UsageError("--repeat takes a whole number from 1 on");
      repeat = *n;
    } else {
      throw UsageError("unknown option '" + std::string(arg) + "'");
    }
  }
  if (i == args.size()) throw UsageError("no action given");
  if (args[i] == "save") return save(panel, args, i);
  if (args[i] == "load") return load(panel, args, i);

  static const auto names = actionNames();
  const auto action = names.find(args[i]);
  if (action == names.end()) throw UsageError("unknown action '" + std::string(args[i]) + "'");
  const int button = action->second;
  setBoxes(panel, args, i + 1);

  kwv::DeviceLink link(panel);
  for (int n = 0; n < repeat; ++n) {
    if (dryRun) {
      std::cout << kwv::hexBytes(link.buildFrame(button)) << '\n';
      continue;
    }
    const auto outcome = link.press(button);
    std::cout << kwv::toTerminal(panel.status()) << std::endl;
    if (outcome != kwv::SendOutcome::Sent) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  kwv::initTerminalEncoding();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    return run(args);
  } catch (const UsageError& e) {
    std::cerr << "kwvctl: " << e.what() << "\nTry 'kwvctl --help'.\n";
    return 2;
  }
}
