// kwvctl: the window's sends from the command line, for scripts and
// production lines. Here its start and end, and how a signal stops it.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "escape.h"
#include "kwvctl.h"
#include "messages.h"
#include "terminal_text.h"

namespace kwvctl {

// A stop signal ends the run after the press in progress: while a port is
// open the port layer holds it back until the port is closed and then hands
// it on here; it is noted, and the run stops before the next press.
volatile std::sig_atomic_t stopSignal = 0;

namespace {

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

}  // namespace

void printError(std::string_view message, std::string_view tail) {
  std::cerr << "kwvctl: " << kwv::toTerminal(kwv::escapeControls(message)) << '\n' << tail;
}

std::string quotedArgument(std::string_view arg) {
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

}  // namespace kwvctl

int main(int argc, char* argv[]) {
  kwv::initTerminalEncoding();
  kwv::useUserLanguage();
  kwvctl::installStopHandlers();
  // getopt takes the arguments as the C library does: a vector of C strings.
  std::vector<std::string> args = kwv::commandLine(argc, argv);
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  int code = 2;
  try {
    code = kwvctl::run(static_cast<int>(args.size()), pointers.data());
  } catch (const kwvctl::UsageError& e) {
    kwvctl::printError(e.what(), std::string(kwv::tr("Try 'kwvctl --help'.")) + "\n");
    return 2;
  } catch (const std::exception& e) {
    // Whatever else fails ends the run with its reason, never an abort.
    kwvctl::printError(e.what());
    code = 1;
  } catch (...) {
    kwvctl::printError(kwv::tr("an unexpected failure"));
    code = 1;
  }
  std::cout.flush();
  if (kwvctl::stopSignal) {
#ifdef _WIN32
    // As Windows ends a console program that Ctrl+C stops.
    return static_cast<int>(0xC000013AUL);
#else
    // Ends by the signal itself, so that the shell or make that started us
    // learns of it (status 128 + the signal's number). The signal is one
    // we handled: std::signal cannot fail on it.
    std::signal(kwvctl::stopSignal, SIG_DFL);
    std::raise(kwvctl::stopSignal);
#endif
  }
  return code;
}
