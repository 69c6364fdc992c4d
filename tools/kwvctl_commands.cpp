// kwvctl's commands: the sends, the save, the load and the port list.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <thread>

#include "box_names.h"
#include "boxes.h"
#include "commands.h"
#include "configuration_file.h"
#include "cp1250.h"
#include "device_link.h"
#include "escape.h"
#include "file_io.h"
#include "frame.h"
#include "json_text.h"
#include "kwvctl.h"
#include "memory_panel.h"
#include "messages.h"
#include "parse_int.h"
#include "status_line.h"
#include "terminal_text.h"
#include "window_layout.h"
#include "window_words.h"

namespace kwvctl {
namespace {

// A text from the command line as the box holds it (Windows-1250).
std::string boxBytes(std::string_view box, std::string_view text) {
  const auto utf8 = kwv::fromTerminal(text);
  const auto bytes = utf8 ? kwv::cp1250::fromUtf8(*utf8) : std::nullopt;
  if (!bytes) {
    throw UsageError(kwv::tr("the text for %s holds a character that Windows-1250 cannot hold",
                             {kwv::nameOfBox(box)}));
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
  if (a.reads.empty()) return kwv::tr("no box");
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
    if (eq == std::string::npos) {
      throw UsageError(kwv::tr("expected BOX=TEXT, got %s", {quotedArgument(arg)}));
    }
    const auto* box = kwv::findNamedBox(std::string_view(arg).substr(0, eq));
    if (!box) throw UsageError(kwv::tr("unknown box %s", {quotedArgument(arg.substr(0, eq))}));
    if (!action.reads.count(box->box)) {
      throw UsageError(kwv::tr("%1$s does not read %2$s (%3$s); it reads %4$s",
                               {action.name, box->name, box->box, readList(action)}));
    }
    panel.setBoxText(box->box, boxBytes(box->box, std::string_view(arg).substr(eq + 1)));
  }
}

// A box text as the terminal shows it, in quotes.
std::string shown(std::string_view boxText) {
  return "\"" + kwv::toTerminal(kwv::escapeControls(kwv::cp1250::toUtf8(boxText))) + "\"";
}

// What would go out otherwise than the technician most likely meant, one
// warning a box, in the order the press reads them: a text longer than its
// field, which is cut; a number text that cannot be read, for which the
// default goes out; a number that does not fit its byte, of which the low
// 8 bits go out.
// The value that goes out is worded as the window words it: a number as
// the device reads it.
std::vector<std::string> warningsAbout(const kwv::MemoryPanel& panel, const Action& action,
                                       bool strict) {
  using Why = kwv::SentOtherwise::Why;
  std::vector<std::string> warnings;
  for (const auto& sent : kwv::sentOtherwise(action.button, panel)) {
    const std::string name(kwv::nameOfBox(sent.box));
    const std::string value = kwv::sentValue(sent);
    if (sent.why == Why::Cut) {
      const std::string typed = std::to_string(sent.typed.size());
      const std::string takes = std::to_string(sent.sent.size());
      warnings.push_back(
          strict
              ? kwv::tr("%1$s holds %2$s characters; its field takes %3$s, so %4$s would be sent",
                        {name, typed, takes, shown(sent.sent)})
              : kwv::tr("%1$s holds %2$s characters; its field takes %3$s, so %4$s is sent",
                        {name, typed, takes, shown(sent.sent)}));
    } else if (sent.why == Why::NoNumber) {
      warnings.push_back(
          strict ? kwv::tr("%1$s holds %2$s, which cannot be read as a number, so %3$s would be "
                           "sent",
                           {name, shown(sent.typed), value})
                 : kwv::tr("%1$s holds %2$s, which cannot be read as a number, so %3$s is sent",
                           {name, shown(sent.typed), value}));
    } else {
      const std::string least = std::to_string(sent.number->least);
      const std::string most = std::to_string(sent.number->most);
      warnings.push_back(
          strict ? kwv::tr("%1$s holds %2$s, which does not fit its byte (%3$s to %4$s), so %5$s "
                           "would be sent",
                           {name, shown(sent.typed), least, most, value})
                 : kwv::tr("%1$s holds %2$s, which does not fit its byte (%3$s to %4$s), so %5$s "
                           "is sent",
                           {name, shown(sent.typed), least, most, value}));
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
    throw UsageError(kwv::tr("--strict: nothing was sent or saved"));
  }
  if (o.quiet) return;
  for (const auto& w : warnings) printError(kwv::tr("warning: %s", {w}));
}

// A warning of what was done already (a port used without a lock file, a
// file saved whose folder could not be flushed): told, not with --quiet.
void warnDone(const Options& o, const std::string& warning) {
  if (!o.quiet && !warning.empty()) printError(kwv::tr("warning: %s", {warning}));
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

// A reason in JSON: null when there is none.
kwv::Json reasonJson(std::string_view reason) {
  return reason.empty() ? kwv::Json() : kwv::Json(reason);
}

// The configuration boxes by name, in the file's order.
kwv::Json boxesJson(const kwv::MemoryPanel& panel) {
  kwv::Json boxes = kwv::Json::object();
  for (const auto& k : kwv::kConfigurationKeys) {
    boxes[std::string(kwv::nameOfBox(k.box))] = utf8Box(panel, k.box);
  }
  return boxes;
}

void printFileJson(std::string_view file, std::string_view outcome, const std::string& reason,
                   const kwv::MemoryPanel* panel) {
  std::cout << kwv::jsonLine({{"file", file},
                              {"outcome", outcome},
                              {"reason", reasonJson(reason)},
                              {"boxes", panel ? boxesJson(*panel) : kwv::Json()}})
            << std::endl;
}

// A warning as a list of one, or of none.
std::vector<std::string> listOf(const std::string& warning) {
  if (warning.empty()) return {};
  return {warning};
}

// A save without --load over a file that exists: the boxes not given go
// into it with their start texts, replacing what it holds for them; the
// warning that says so, or "".
std::string resetBoxes(const std::string& file, std::span<const std::string> assignments) {
  std::error_code e;
  if (!std::filesystem::exists(kwv::pathFromUtf8(file), e)) return {};
  std::set<std::string_view> given;
  for (const std::string& arg : assignments) {
    given.insert(kwv::findNamedBox(std::string_view(arg).substr(0, arg.find('=')))->box);
  }
  const std::size_t notGiven = configurationBoxes().size() - given.size();
  if (notGiven == 0) return {};
  return kwv::tr(
      "%1$s exists: the boxes not given (%2$s) are saved with their start texts, replacing what "
      "it holds; to keep them, add --load %1$s",
      {file, std::to_string(notGiven)});
}

int save(kwv::MemoryPanel& panel, const Options& o, kwv::HeldFile* held) {
  if (o.operands.size() < 2) throw UsageError(kwv::tr("save needs a FILE"));
  const Action a{"save", 0, configurationBoxes()};
  setBoxes(panel, a, std::span(o.operands).subspan(2));
  const std::string& file = o.operands[1];
  // Told, not refused even with --strict: a script that saves a whole
  // configuration this way keeps working as it did.
  if (!o.loadFile) warnDone(o, resetBoxes(file, std::span(o.operands).subspan(2)));
  const auto result = kwv::saveConfigurationFile(panel, file, held);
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
  if (o.operands.size() != 2) throw UsageError(kwv::tr("load takes one FILE and no boxes"));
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
    throw UsageError(
        kwv::tr("--list-ports takes no action, got %s", {quotedArgument(o.operands.front())}));
  }
  const auto ports = kwv::availablePorts();
  if (ports.empty() && !o.json) printError(kwv::tr("the system reports no serial ports"));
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
      std::cout << kwv::jsonLine({{"name", p.name},
                                  {"path", p.path},
                                  {"by-id", p.byId},
                                  {"ids", std::string(ids)},
                                  {"manufacturer", p.manufacturer},
                                  {"product", p.description},
                                  {"serial", p.serialNumber},
                                  {"may-open", p.accessible}})
                << '\n';
      continue;
    }
    const auto orDash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    std::cout << p.name << '\t' << p.path << '\t' << orDash(p.byId) << '\t' << orDash(ids) << '\t'
              << orDash(p.manufacturer) << '\t' << orDash(p.description) << '\t'
              << orDash(p.serialNumber) << '\t'
              << (p.accessible ? kwv::tr("may open") : kwv::tr("may not open (no rights)")) << '\n';
  }
  return 0;
}

// Whether two file names (UTF-8) lead to one file.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(kwv::pathFromUtf8(a), kwv::pathFromUtf8(b), ec) && !ec;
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
  std::cout << kwv::jsonLine({{"action", action.name},
                              {"button", kwv::buttonName(action.button)},
                              {"port", port},
                              {"frame", frame},
                              {"outcome", outcome},
                              {"reason", reasonJson(reason)}})
            << std::endl;
}

int send(kwv::MemoryPanel& panel, const Options& o) {
  const auto action = sendAction(o.operands.front());
  if (!action) throw UsageError(kwv::tr("unknown action %s", {quotedArgument(o.operands.front())}));
  setBoxes(panel, *action, std::span(o.operands).subspan(1));
  warn(o, warningsAbout(panel, *action, o.strict));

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
      printError(noSuchPort
                     ? kwv::tr("%s (kwvctl --list-ports lists the ports there are)", {reason})
                     : reason);
    }
    const auto frame = kwv::hexBytes(link.lastFrame());
    if (o.verbose && outcome != kwv::SendOutcome::PortNotOpened) {
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.2f ms", took.count());
      printError(outcome == kwv::SendOutcome::Sent
                     ? kwv::tr("%1$s: %2$s (sent, %3$s)", {port, frame, ms})
                     : kwv::tr("%1$s: %2$s (not sent, %3$s)", {port, frame, ms}));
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

}  // namespace

int run(int argc, char* argv[]) {
  const auto options = parseOptions(argc, argv);
  if (!options) return 0;
  const Options& o = *options;
  // The reasons in JSON stay English, whatever the user's language.
  if (o.json) {
    kwv::useMessages(kwv::MessageLanguage::English);
    kwv::keepOutputUtf8();
  }
  if (o.listPorts) return listPorts(o);
  if (o.operands.empty()) throw UsageError(kwv::tr("no action given"));

  kwv::MemoryPanel panel;
  const std::string_view verb = o.operands.front();
  std::optional<kwv::HeldFile> held;
  if (o.port) panel.setBoxText(kwv::kPortBox, boxBytes(kwv::kPortBox, *o.port));
  if (o.address) {
    // Strict: a whole number 0..255 as the device reads it, never a default.
    const auto text = boxBytes(kwv::kAddressBox, *o.address);
    const auto value = kwv::ParseIntDef(text, -1);
    if (value != kwv::ParseIntDef(text, 0) || value < 0 || value > 255) {
      throw UsageError(
          kwv::tr("--address takes a number from 0 to 255, not %s", {quotedArgument(*o.address)}));
    }
    panel.setBoxText(kwv::kAddressBox, text);
  }
  if (o.loadFile) {
    const auto action = sendAction(verb);
    if (verb == "load" || (action && action->button != kwv::kConfigurationButton)) {
      throw UsageError(kwv::tr(
          "--load fills the configuration boxes, which %s does not read; they go with eeprom and "
          "save",
          {verb}));
    }
    // "--load F save F" is one change of F: the file is held with the lock
    // of saves from the load to the save, so that no other save of this
    // tool comes between them and each keeps the other's change.
    kwv::FileResult result;
    if (verb == "save" && o.operands.size() >= 2 && sameFile(*o.loadFile, o.operands[1])) {
      held.emplace();
      result = held->take(kwv::pathFromUtf8(*o.loadFile));
    }
    // Where the file cannot be held for any reason but that another save
    // holds it, the load says why.
    if (result.error.kind != kwv::FileFailure::InUse) {
      result = kwv::loadConfigurationFile(panel, *o.loadFile, held ? &*held : nullptr);
    }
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
      throw UsageError(kwv::tr(
          "%s sends nothing: --port, --address, --dry-run, --repeat and --wait go with a sending "
          "action",
          {verb}));
    }
  }
  if (verb == "save") return save(panel, o, held ? &*held : nullptr);
  if (verb == "load") return load(panel, o);
  return send(panel, o);
}

}  // namespace kwvctl
