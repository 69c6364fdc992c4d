// kwvctl's options.
#include <getopt.h>

#include <charconv>
#include <iostream>

#include "kwvctl.h"
#include "messages.h"
#include "serial_port.h"
#include "window_layout.h"

namespace kwvctl {
namespace {

// Takes the text only if all of it is a number: "", " 5", "+5", "5x" and a value too big for T
// give nullopt. "Whole" is about the text, so with double "0.5" passes.
template <typename T>
std::optional<T> wholeNumber(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Starts above any character code, so that these cannot be mistaken for a short option's letter.
enum LongOnly { kListPorts = 1000, kStrict };

}  // namespace

// Gives nullopt once help or version text is printed and nothing is left to do; bad input throws
// UsageError. The scan position lives in the global optind, which is not reset here.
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
    // Has to run before getopt_long, which would take "/?" for an operand and "-?" for an unknown
    // option.
    if (std::string_view(argv[i]) == "/?" || std::string_view(argv[i]) == "-?") {
      printHelp();
      return std::nullopt;
    }
  }
#endif
  Options o;
  ::opterr = 0;
  int c;
  // The leading ':' makes a missing value come back as ':' instead of '?', so the two errors get
  // their own messages.
  while ((c = ::getopt_long(argc, argv, ":p:a:l:nr:w:jqvhV", kOptions, nullptr)) != -1) {
    // optarg is null for an option without a value, and a string_view must not be built from null.
    const std::string_view value = ::optarg ? ::optarg : "";
    switch (c) {
      case 'p':
        // Trimmed for this test only; o.port gets the text as typed.
        if (kwv::trimPortName(value).empty()) throw UsageError(kwv::tr("--port needs a port name"));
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
          throw UsageError(
              kwv::tr("--repeat takes a whole number from 1 on, not %s", {quotedArgument(value)}));
        }
        o.repeat = *n;
        break;
      }
      case 'w': {
        const auto s = wholeNumber<double>(value);
        // Written as a negated range so that "nan", which from_chars reads, fails too: every
        // comparison with it is false.
        if (!s || !(*s >= 0 && *s <= 86400)) {
          throw UsageError(
              kwv::tr("--wait takes seconds from 0 to 86400, not %s", {quotedArgument(value)}));
        }
        // Parts of a millisecond are dropped: 0.25 gives 250 ms, 0.0019 gives 1 ms.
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
        throw UsageError(kwv::tr("%s needs a value", {quotedArgument(argv[::optind - 1])}));
      default:
        throw UsageError(kwv::tr("unknown option %s", {quotedArgument(argv[::optind - 1])}));
    }
  }
  // getopt_long has moved past the options and any "--", so the rest are operands.
  o.operands.assign(argv + ::optind, argv + argc);
  // Checked after the loop, so the order of the two does not matter.
  if (o.quiet && o.verbose) throw UsageError(kwv::tr("--quiet and --verbose do not go together"));
  return o;
}

}  // namespace kwvctl
