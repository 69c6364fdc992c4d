// kwvctl: the window's sends from the command line, for scripts and
// production lines.
#include <getopt.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "box_names.h"
#include "boxes.h"
#include "commands.h"
#include "configuration_file.h"
#include "cp1250.h"
#include "device_link.h"
#include "escape.h"
#include "frame.h"
#include "json_text.h"
#include "memory_panel.h"
#include "parse_int.h"
#include "status_line.h"
#include "terminal_text.h"
#include "window_layout.h"

namespace {

constexpr const char* kUsage = R"(Usage:
  kwvctl [OPTIONS] ACTION [BOX=TEXT ...]
  kwvctl [OPTIONS] save FILE [BOX=TEXT ...]
  kwvctl [OPTIONS] load FILE
  kwvctl --list-ports
)";

constexpr const char* kHelpBody = R"(
Sends the frame of one button of the )" KWV_TITLE R"( window to the
device, exactly as a click on that button does: open the port, write the
frame, close the port. Every box starts with the text the window starts with.

"save" writes the fourteen configuration boxes to a .kwv file as the
window's diskette button does; "load" prints what a .kwv file puts in them
(a status line, then a BOX=TEXT line a box; -q leaves the status out).

Actions:
  rowR.digits     first ">" of field row R (1..6): its pair and single box
  rowR.text       second ">" of field row R: its 12-character text
  rowR.number     third ">" of field row R: its six-digit box
  header.digits   two-digit field (SpeedButton20)
  header.text     24-character text (SpeedButton22)
  header.number   six-digit field (SpeedButton23)
  autotest        "Auto Test": three pseudo-random digits (SpeedButton21)
  eeprom          "Zapisz EEPROM >": the configuration frame (SpeedButton19)
  SpeedButton1 .. SpeedButton23   the button of that name

Options (anywhere before "--"; --opt=VALUE and --opt VALUE alike):
)";

// What each platform calls its ports and how a run stops early.
#ifdef _WIN32
constexpr const char* kPortHelp =
    R"(  -p, --port NAME      the port box, default COM1: a COM port by its name
                       (COM3, COM12; COM3: alike) or as \\.\COM12
)";

constexpr const char* kHelpOption = "  -h, --help, /?, -?   show this text\n";

constexpr const char* kStopHelp =
    R"(  -1073741510 (0xC000013A)  stopped by Ctrl+C or Ctrl+Break, after the frame
     in progress
)";

constexpr const char* kPortExamples = R"(  kwvctl --port COM3 --address 5 row1.text row1.text="Łódź"
  kwvctl --port \\.\COM12 --repeat 10 --wait 5 autotest
  kwvctl --load site.kwv --port COM3 --strict eeprom
  kwvctl --json --port COM3 header.text header.text="Linia 3"
)";
#else
constexpr const char* kPortHelp =
    R"(  -p, --port NAME      the port box, default COM1: a path (/dev/ttyUSB0,
                       ./link), a name under /dev (ttyUSB0,
                       serial/by-id/...), or COMn for /dev/ttyS(n-1)
)";

constexpr const char* kHelpOption = "  -h, --help           show this text\n";

constexpr const char* kStopHelp =
    R"(  130, 143, 129  stopped by SIGINT, SIGTERM or SIGHUP, after the frame in
     progress
)";

constexpr const char* kPortExamples =
    R"(  kwvctl --port ttyUSB0 --address 5 row1.text row1.text="Łódź"
  kwvctl --port /dev/ttyUSB0 --repeat 10 --wait 5 autotest
  kwvctl --load site.kwv --port ttyUSB0 --strict eeprom
  kwvctl --json --port ttyUSB0 header.text header.text="Linia 3"
)";
#endif

constexpr const char* kOptionsHelp =
    R"(  -a, --address N      the device address, 0..255: decimal, or hexadecimal
                       as $1F, x1F or 0x1F (default 0)
  -l, --load FILE      fill the configuration boxes from a .kwv file first
  -n, --dry-run        open no port; print each frame as hexadecimal bytes
  -r, --repeat N       press the button N times (Auto Test digits go on)
  -w, --wait SECONDS   while the port is busy, try again every 100 ms for up
                       to SECONDS, 0..86400 (each press waits anew)
  -j, --json           one JSON object a line for each press, save or load,
                       in place of the status lines
  -q, --quiet          print only errors (and the frames of a dry run and
                       the boxes of a load)
  -v, --verbose        also print each frame sent, in hexadecimal, with its
                       port and the time the send took (on standard error)
      --strict         make every warning a usage error, and send nothing:
                       a text cut, a number its byte cannot take, a file
                       without a byte-order mark read as UTF-8
      --list-ports     list the serial ports, and whether this user may open
                       them (with --json, one object a port)
)";

constexpr const char* kOptionsTail = R"(  -V, --version        show the version

Boxes: BOX=TEXT sets a box before the press, by its name or its Edit
number; the text is taken as the window would take it, and the action must
read the box. What goes out otherwise than typed is sent as the window
sends it, with a warning on standard error: a text longer than its field
(cut), a number box whose text is no number (its default is sent) or does
not fit its byte (its low 8 bits are sent; an address takes 0..255, a
correction -128..127). A file loaded by "load" or --load that has no
byte-order mark but whose letters are UTF-8 is read as UTF-8, with a
warning; a save into it keeps it UTF-8.
)";

constexpr const char* kHelpTail = R"(
Exit status:
  0  every frame went out (or the file was saved or loaded)
  1  the port did not open (the reason is on standard error), or the file
     could not be saved or loaded
  2  usage error
  3  a frame did not go out whole (the write failed, was short or timed out)
)";

constexpr const char* kExamples = R"(  kwvctl --dry-run eeprom t1.name=Kocioł t1.correction=-5
  kwvctl save site.kwv new-address=7 t1.name="Piec 1"
  kwvctl --load site.kwv save site.kwv t2.name="Piec 2"   (the other boxes stay)
)";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A stop signal ends the run after the press in progress: while a port is
// open the port layer holds it back until the port is closed and then hands
// it on here; it is noted, and the run stops before the next press.
volatile std::sig_atomic_t stopSignal = 0;
void noteStop(int sig) { stopSignal = sig; }

// On a signal the system knows, std::signal cannot fail; what it gives
// back is the handling before. A signal that whoever started us ignores
// (nohup's SIGHUP) stays ignored.
void installStopHandler(int sig) {
  if (std::signal(sig, noteStop) == SIG_IGN) std::signal(sig, SIG_IGN);
}

void installStopHandlers() {
  for (const int sig : {SIGINT, SIGTERM}) installStopHandler(sig);
#ifdef SIGHUP
  installStopHandler(SIGHUP);
#endif
#ifdef SIGBREAK
  installStopHandler(SIGBREAK);
#endif
}

// One line on standard error. Every text in it from outside (file and
// port names, lock files, process names, the system's words) is escaped
// first, so that none can drive a terminal.
void printError(std::string_view message, std::string_view tail = {}) {
  std::cerr << "kwvctl: " << kwv::toTerminal(kwv::escapeControls(message)) << '\n' << tail;
}

// A bad argument quoted for a message: at most 80 characters of it.
std::string quoted(std::string_view arg) {
  constexpr std::size_t kMax = 80;
  std::size_t end = 0;
  std::size_t chars = 0;
  while (end < arg.size() && chars < kMax) {
    ++end;
    while (end < arg.size() && (static_cast<unsigned char>(arg[end]) & 0xC0) == 0x80) ++end;
    ++chars;
  }
  return "'" + std::string(arg.substr(0, end)) + (end < arg.size() ? "...'" : "'");
}

struct Options {
  std::optional<std::string> port;
  std::optional<std::string> address;
  std::optional<std::string> loadFile;
  bool dryRun = false;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  bool listPorts = false;
  bool strict = false;
  int repeat = 1;
  std::chrono::milliseconds wait{0};
  std::vector<std::string> operands;
};

template <typename T>
std::optional<T> wholeNumber(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

enum LongOnly { kListPorts = 1000, kStrict };

void printHelp() {
  std::cout << kUsage << kHelpBody << kPortHelp << kOptionsHelp << kHelpOption << kOptionsTail
            << kwv::boxTable() << kHelpTail << kStopHelp << "\nExamples:\n"
            << kPortExamples << kExamples;
}

// Returns nothing when the run ends here (help, version).
std::optional<Options> parseOptions(int argc, char* argv[]) {
  static const option kOptions[] = {
      {"port", required_argument, nullptr, 'p'},   {"address", required_argument, nullptr, 'a'},
      {"load", required_argument, nullptr, 'l'},   {"dry-run", no_argument, nullptr, 'n'},
      {"repeat", required_argument, nullptr, 'r'}, {"wait", required_argument, nullptr, 'w'},
      {"json", no_argument, nullptr, 'j'},         {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},      {"list-ports", no_argument, nullptr, kListPorts},
      {"strict", no_argument, nullptr, kStrict},   {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
  };
#ifdef _WIN32
  // Windows' own way of asking a program for its help.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (std::string_view(argv[i]) == "/?" || std::string_view(argv[i]) == "-?") {
      printHelp();
      return std::nullopt;
    }
  }
#endif
  Options o;
  ::opterr = 0;
  int c;
  while ((c = ::getopt_long(argc, argv, ":p:a:l:nr:w:jqvhV", kOptions, nullptr)) != -1) {
    const std::string_view value = ::optarg ? ::optarg : "";
    switch (c) {
      case 'p':
        if (kwv::trimPortName(value).empty()) throw UsageError("--port needs a port name");
        o.port = value;
        break;
      case 'a':
        o.address = value;
        break;
      case 'l':
        o.loadFile = value;
        break;
      case 'n':
        o.dryRun = true;
        break;
      case 'r': {
        const auto n = wholeNumber<int>(value);
        if (!n || *n < 1) {
          throw UsageError("--repeat takes a whole number from 1 on, not " + quoted(value));
        }
        o.repeat = *n;
        break;
      }
      case 'w': {
        const auto s = wholeNumber<double>(value);
        if (!s || !(*s >= 0 && *s <= 86400)) {
          throw UsageError("--wait takes seconds from 0 to 86400, not " + quoted(value));
        }
        o.wait = std::chrono::milliseconds(static_cast<long long>(*s * 1000));
        break;
      }
      case 'j':
        o.json = true;
        break;
      case 'q':
        o.quiet = true;
        break;
      case 'v':
        o.verbose = true;
        break;
      case kListPorts:
        o.listPorts = true;
        break;
      case kStrict:
        o.strict = true;
        break;
      case 'h':
        printHelp();
        return std::nullopt;
      case 'V':
        std::cout << "kwvctl " KWV_VERSION " (" << kwv::kApplicationTitle << ")\n";
        return std::nullopt;
      case ':':
        throw UsageError(quoted(argv[::optind - 1]) + " needs a value");
      default:
        throw UsageError("unknown option " + quoted(argv[::optind - 1]));
    }
  }
  o.operands.assign(argv + ::optind, argv + argc);
  if (o.quiet && o.verbose) throw UsageError("--quiet and --verbose do not go together");
  return o;
}

// A text from the command line as the box holds it (Windows-1250).
std::string boxBytes(std::string_view box, std::string_view text) {
  const auto utf8 = kwv::fromTerminal(text);
  const auto bytes = utf8 ? kwv::cp1250::fromUtf8(*utf8) : std::nullopt;
  if (!bytes) {
    throw UsageError("the text for " + std::string(kwv::nameOfBox(box)) +
                     " holds a character that Windows-1250 cannot hold");
  }
  return *bytes;
}

// The boxes an action reads, by Edit number.
struct Action {
  std::string name;
  int button = 0;  // 0 for save and load
  std::set<std::string_view> reads;
};

std::set<std::string_view> configurationBoxes() {
  std::set<std::string_view> boxes;
  for (const auto& k : kwv::kConfigurationKeys) boxes.insert(k.box);
  return boxes;
}

std::optional<Action> sendAction(std::string_view name) {
  int button = 0;
  if (name == "autotest") button = kwv::kAutoTestButton;
  if (name == "eeprom") button = kwv::kConfigurationButton;
  if (const int n = kwv::buttonNumber(name); kwv::isSendButton(n)) button = n;
  for (const auto& c : kwv::kFieldCommands) {
    if (kwv::fieldName(c) == name) button = c.button;
  }
  if (button == 0) return std::nullopt;

  Action a{std::string(name), button, {}};
  for (const auto box : kwv::boxesRead(button)) a.reads.insert(box);
  return a;
}

std::string readList(const Action& a) {
  if (a.reads.empty()) return "no box";
  std::string list;
  for (const auto& n : kwv::namedBoxes()) {
    if (a.reads.count(n.box)) list += (list.empty() ? "" : ", ") + n.name;
  }
  return list;
}

// BOX=TEXT operands into the panel; each box must be one the action reads.
void setBoxes(kwv::MemoryPanel& panel, const Action& action,
              std::span<const std::string> assignments) {
  for (const std::string& arg : assignments) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos) throw UsageError("expected BOX=TEXT, got " + quoted(arg));
    const auto* box = kwv::findNamedBox(std::string_view(arg).substr(0, eq));
    if (!box) throw UsageError("unknown box " + quoted(arg.substr(0, eq)));
    if (!action.reads.count(box->box)) {
      throw UsageError(action.name + " does not read " + box->name + " (" + std::string(box->box) +
                       "); it reads " + readList(action));
    }
    panel.setBoxText(box->box, boxBytes(box->box, std::string_view(arg).substr(eq + 1)));
  }
}

// A box text as the terminal shows it, in quotes.
std::string shown(std::string_view boxText) {
  return "\"" + kwv::toTerminal(kwv::escapeControls(kwv::cp1250::toUtf8(boxText))) + "\"";
}

std::string byteSent(std::uint8_t byte) {
  char text[16];
  std::snprintf(text, sizeof text, "%u (0x%02X)", static_cast<unsigned>(byte), byte);
  return text;
}

// What would go out otherwise than the technician most likely meant, one
// warning a box the action reads: a text longer than its field, which is
// cut; a number text that cannot be read, for which the default goes out;
// a number that does not fit its byte, of which the low 8 bits go out.
std::vector<std::string> warningsAbout(const kwv::MemoryPanel& panel, const Action& action,
                                       std::string_view isSent) {
  using Why = kwv::SentOtherwise::Why;
  std::vector<std::string> warnings;
  for (const auto& sent : kwv::sentOtherwise(action.button, panel)) {
    const std::string name(kwv::nameOfBox(sent.box));
    if (sent.why == Why::Cut) {
      warnings.push_back(name + " holds " + std::to_string(sent.typed.size()) +
                         " characters; its field takes " + std::to_string(sent.sent.size()) +
                         ", so " + shown(sent.sent) + " " + std::string(isSent));
    } else if (sent.why == Why::NoNumber) {
      warnings.push_back(name + " holds " + shown(sent.typed) +
                         ", which cannot be read as a number, so " + byteSent(sent.byte) + " " +
                         std::string(isSent));
    } else {
      warnings.push_back(name + " holds " + shown(sent.typed) + ", which does not fit its byte (" +
                         std::to_string(sent.number->least) + " to " +
                         std::to_string(sent.number->most) + "), so " + byteSent(sent.byte) + " " +
                         std::string(isSent));
    }
  }
  return warnings;
}

// Warnings of what is about to be sent or saved go to standard error (not
// with --quiet); with --strict each is a usage error instead, one line each,
// and nothing is sent or saved.
void warn(const Options& o, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  if (o.strict) {
    for (const auto& w : warnings) printError(w);
    throw UsageError("--strict: nothing was sent or saved");
  }
  if (o.quiet) return;
  for (const auto& w : warnings) printError("warning: " + w);
}

// How a warning says what goes out: with --strict nothing does.
std::string_view isSent(const Options& o) { return o.strict ? "would be sent" : "is sent"; }

// A warning of what was done already (a port used without a lock file, a
// file saved whose folder could not be flushed): told, not with --quiet.
void warnDone(const Options& o, const std::string& warning) {
  if (!o.quiet && !warning.empty()) printError("warning: " + warning);
}

std::string utf8Box(const kwv::MemoryPanel& panel, std::string_view box) {
  return kwv::cp1250::toUtf8(panel.boxText(box));
}

void printStatus(const Options& o, std::string_view status, std::string_view extra = {}) {
  if (o.quiet || o.json) return;
  std::cout << kwv::toTerminal(status);
  if (!extra.empty()) std::cout << ' ' << kwv::toTerminal(kwv::escapeControls(extra));
  std::cout << std::endl;
}

std::string boxesJson(const kwv::MemoryPanel& panel) {
  std::string out = "{";
  for (const auto& k : kwv::kConfigurationKeys) {
    out += (out.size() > 1 ? "," : "") + kwv::jsonString(kwv::nameOfBox(k.box)) + ":" +
           kwv::jsonString(utf8Box(panel, k.box));
  }
  return out + "}";
}

void printFileJson(std::string_view file, std::string_view outcome, const std::string& reason,
                   const kwv::MemoryPanel* panel) {
  std::cout << "{\"file\":" << kwv::jsonString(file) << ",\"outcome\":\"" << outcome << "\""
            << ",\"reason\":" << (reason.empty() ? "null" : kwv::jsonString(reason))
            << ",\"boxes\":" << (panel ? boxesJson(*panel) : "null") << "}" << std::endl;
}

// A warning as a list of one, or of none.
std::vector<std::string> listOf(const std::string& warning) {
  if (warning.empty()) return {};
  return {warning};
}

int save(kwv::MemoryPanel& panel, const Options& o) {
  if (o.operands.size() < 2) throw UsageError("save needs a FILE");
  const Action a{"save", 0, configurationBoxes()};
  setBoxes(panel, a, std::span(o.operands).subspan(2));
  const std::string& file = o.operands[1];
  const auto result = kwv::saveConfigurationFile(panel, file);
  const auto report = kwv::reportOf(kwv::FileTask::Save, result, file);
  if (!result) printError(report.failure);
  warnDone(o, report.warning);
  if (o.json) {
    printFileJson(file, result ? "saved" : "not-saved", result.error.message,
                  result ? &panel : nullptr);
  }
  printStatus(o, kwv::statusAfter(kwv::FileTask::Save, result), file);
  return result ? 0 : 1;
}

int load(kwv::MemoryPanel& panel, const Options& o) {
  if (o.operands.size() != 2) throw UsageError("load takes one FILE and no boxes");
  const std::string& file = o.operands[1];
  const auto result = kwv::loadConfigurationFile(panel, file);
  const auto report = kwv::reportOf(kwv::FileTask::Load, result, file);
  if (!result) printError(report.failure);
  warn(o, listOf(report.warning));
  if (o.json) {
    printFileJson(file, result ? "loaded" : "not-loaded", result.error.message,
                  result ? &panel : nullptr);
    return result ? 0 : 1;
  }
  printStatus(o, kwv::statusAfter(kwv::FileTask::Load, result), file);
  if (!result) return 1;
  // A file may hold control characters; on a terminal they are shown
  // escaped, so that a file cannot drive the terminal.
  const bool terminal = kwv::outputIsTerminal();
  for (const auto& k : kwv::kConfigurationKeys) {
    const auto text = utf8Box(panel, k.box);
    std::cout << k.box << '=' << kwv::toTerminal(terminal ? kwv::escapeControls(text) : text)
              << '\n';
  }
  return 0;
}

int listPorts(const Options& o) {
  if (!o.operands.empty()) {
    throw UsageError("--list-ports takes no action, got " + quoted(o.operands.front()));
  }
  const auto ports = kwv::availablePorts();
  if (ports.empty() && !o.json) printError("the system reports no serial ports");
  // A table for a person has a line that names its columns; JSON names
  // them in each object.
  if (!ports.empty() && !o.json) {
    std::cout << "name\tpath\tby-id\tids\tmanufacturer\tproduct\tserial\trights\n";
  }
  for (const auto& p : ports) {
    char ids[16] = "";
    if (p.vendorId && p.productId) {
      std::snprintf(ids, sizeof ids, "%04x:%04x", *p.vendorId, *p.productId);
    }
    if (o.json) {
      std::cout << "{\"name\":" << kwv::jsonString(p.name)
                << ",\"path\":" << kwv::jsonString(p.path)
                << ",\"by-id\":" << kwv::jsonString(p.byId) << ",\"ids\":" << kwv::jsonString(ids)
                << ",\"manufacturer\":" << kwv::jsonString(p.manufacturer)
                << ",\"product\":" << kwv::jsonString(p.description)
                << ",\"serial\":" << kwv::jsonString(p.serialNumber)
                << ",\"may-open\":" << (p.accessible ? "true" : "false") << "}\n";
      continue;
    }
    const auto orDash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    std::cout << p.name << '\t' << p.path << '\t' << orDash(p.byId) << '\t' << orDash(ids) << '\t'
              << orDash(p.manufacturer) << '\t' << orDash(p.description) << '\t'
              << orDash(p.serialNumber) << '\t'
              << (p.accessible ? "may open" : "may not open (no rights)") << '\n';
  }
  return 0;
}

struct PressResult {
  kwv::SendOutcome outcome;
  std::chrono::duration<double, std::milli> took;
};

// One press; while the port is busy and --wait allows, the open is tried
// again every 100 ms.
PressResult pressWaiting(kwv::DeviceLink& link, int button, std::chrono::milliseconds wait) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + wait;
  for (;;) {
    const auto outcome = link.press(button);
    const bool busy = outcome == kwv::SendOutcome::PortNotOpened &&
                      link.portError().kind == kwv::PortFailure::Busy;
    if (!busy || stopSignal || std::chrono::steady_clock::now() >= deadline) {
      return {outcome, std::chrono::steady_clock::now() - start};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// One press as a JSON line: what was sent where, and how it went.
void printPressJson(const Action& action, std::string_view port, std::string_view frame,
                    std::string_view outcome, std::string_view reason) {
  std::cout << "{\"action\":" << kwv::jsonString(action.name)
            << ",\"button\":" << kwv::jsonString(kwv::buttonName(action.button))
            << ",\"port\":" << kwv::jsonString(port) << ",\"frame\":\"" << frame
            << "\",\"outcome\":\"" << outcome
            << "\",\"reason\":" << (reason.empty() ? "null" : kwv::jsonString(reason)) << "}"
            << std::endl;
}

int send(kwv::MemoryPanel& panel, const Options& o) {
  const auto action = sendAction(o.operands.front());
  if (!action) throw UsageError("unknown action " + quoted(o.operands.front()));
  setBoxes(panel, *action, std::span(o.operands).subspan(1));
  warn(o, warningsAbout(panel, *action, isSent(o)));

  kwv::DeviceLink link(panel);
  const std::string port = link.portPath();
  std::string lastWarning;
  for (int n = 0; n < o.repeat && !stopSignal; ++n) {
    if (o.dryRun) {
      const auto frame = kwv::hexBytes(link.buildFrame(action->button));
      if (o.json) {
        printPressJson(*action, port, frame, "dry-run", {});
      } else {
        std::cout << frame << '\n';
      }
      continue;
    }
    const auto [outcome, took] = pressWaiting(link, action->button, o.wait);
    const kwv::ActionReport report = link.report();
    if (report.warning != lastWarning) warnDone(o, report.warning);  // once, not every repeat
    lastWarning = report.warning;
    const std::string& reason = report.failure;
    if (outcome != kwv::SendOutcome::Sent) {
      const bool noSuchPort = link.portError().kind == kwv::PortFailure::NoSuchPort;
      printError(reason + (noSuchPort ? " (kwvctl --list-ports lists the ports there are)" : ""));
    }
    const auto frame = kwv::hexBytes(link.lastFrame());
    if (o.verbose && outcome != kwv::SendOutcome::PortNotOpened) {
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.2f ms", took.count());
      printError(port + ": " + frame + " (" +
                 (outcome == kwv::SendOutcome::Sent ? "sent" : "not sent") + ", " + ms + ")");
    }
    if (o.json) {
      static const std::map<kwv::SendOutcome, const char*> kOutcomes = {
          {kwv::SendOutcome::Sent, "sent"},
          {kwv::SendOutcome::PortNotOpened, "not-opened"},
          {kwv::SendOutcome::NotSent, "not-sent"}};
      printPressJson(*action, port, frame, kOutcomes.at(outcome), reason);
    }
    printStatus(o, kwv::statusAfter(outcome));
    if (outcome == kwv::SendOutcome::PortNotOpened) return 1;
    if (outcome == kwv::SendOutcome::NotSent) return 3;
  }
  return 0;
}

int run(int argc, char* argv[]) {
  const auto options = parseOptions(argc, argv);
  if (!options) return 0;
  const Options& o = *options;
  if (o.listPorts) return listPorts(o);
  if (o.operands.empty()) throw UsageError("no action given");

  kwv::MemoryPanel panel;
  const std::string_view verb = o.operands.front();
  if (o.port) panel.setBoxText(kwv::kPortBox, boxBytes(kwv::kPortBox, *o.port));
  if (o.address) {
    // Strict: a whole number 0..255 as the device reads it, never a default.
    const auto text = boxBytes(kwv::kAddressBox, *o.address);
    const auto value = kwv::ParseIntDef(text, -1);
    if (value != kwv::ParseIntDef(text, 0) || value < 0 || value > 255) {
      throw UsageError("--address takes a number from 0 to 255, not " + quoted(*o.address));
    }
    panel.setBoxText(kwv::kAddressBox, text);
  }
  if (o.loadFile) {
    const auto action = sendAction(verb);
    if (verb == "load" || (action && action->button != kwv::kConfigurationButton)) {
      throw UsageError("--load fills the configuration boxes, which " + std::string(verb) +
                       " does not read; they go with eeprom and save");
    }
    const auto result = kwv::loadConfigurationFile(panel, *o.loadFile);
    const auto report = kwv::reportOf(kwv::FileTask::Load, result, *o.loadFile);
    if (!result) {
      printError(report.failure);
      if (o.json) printFileJson(*o.loadFile, "not-loaded", result.error.message, nullptr);
      printStatus(o, kwv::statusAfter(kwv::FileTask::Load, result), *o.loadFile);
      return 1;
    }
    warn(o, listOf(report.warning));
  }
  if (verb == "save" || verb == "load") {
    const bool sendOption = o.port || o.address || o.dryRun || o.repeat != 1 || o.wait.count();
    if (sendOption) {
      throw UsageError(std::string(verb) +
                       " sends nothing: --port, --address, --dry-run, --repeat and --wait "
                       "go with a sending action");
    }
  }
  if (verb == "save") return save(panel, o);
  if (verb == "load") return load(panel, o);
  return send(panel, o);
}

}  // namespace

int main(int argc, char* argv[]) {
  kwv::initTerminalEncoding();
  installStopHandlers();
  // getopt takes the arguments as the C library does: a vector of C strings.
  std::vector<std::string> args = kwv::commandLine(argc, argv);
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  int code = 2;
  try {
    code = run(static_cast<int>(args.size()), pointers.data());
  } catch (const UsageError& e) {
    printError(e.what(), "Try 'kwvctl --help'.\n");
    return 2;
  } catch (const std::exception& e) {
    // Whatever else fails ends the run with its reason, never an abort.
    printError(e.what());
    code = 1;
  } catch (...) {
    printError("an unexpected failure");
    code = 1;
  }
  std::cout.flush();
  if (stopSignal) {
#ifdef _WIN32
    // As Windows ends a console program that Ctrl+C stops.
    return static_cast<int>(0xC000013AUL);
#else
    // Ends by the signal itself, so that the shell or make that started us
    // learns of it (status 128 + the signal's number). The signal is one
    // we handled: std::signal cannot fail on it.
    std::signal(stopSignal, SIG_DFL);
    std::raise(stopSignal);
#endif
  }
  return code;
}
