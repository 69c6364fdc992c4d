// The terminal on Windows. Text written to a console goes to it as UTF-16
// through WriteConsoleW, so that every letter shows whatever the console's
// code page, and that code page is left as it was; text redirected to a
// file or pipe goes out as UTF-8. The arguments are taken from the wide
// command line, so that Polish letters come through whatever the ANSI code
// page is.
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>

#include "terminal_text.h"
#include "win32_text.h"

namespace kwv {
namespace {

// The number of leading bytes of a UTF-8 text that make whole characters:
// a character cut at the end of the buffer waits for its other bytes.
std::size_t wholeCharacters(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? text.size() - back : text.size();
  }
  return text.size();
}

// A stream buffer that writes UTF-8 text to a console as UTF-16.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) { setp(buffer_, buffer_ + kSize); }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override {
    const std::string_view text(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    const std::size_t whole = wholeCharacters(text);
    const std::wstring wide = win32::wide(text.substr(0, whole));
    bool ok = true;
    for (std::size_t at = 0; at < wide.size();) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 4096));
      if (!::WriteConsoleW(console_, wide.data() + at, chunk, &written, nullptr) || !written) {
        ok = false;
        break;
      }
      at += written;
    }
    const std::size_t rest = text.size() - whole;
    std::memmove(buffer_, text.data() + whole, rest);
    setp(buffer_, buffer_ + kSize);
    pbump(static_cast<int>(rest));
    return ok ? 0 : -1;
  }

 private:
  static constexpr std::size_t kSize = 1024;
  HANDLE console_;
  char buffer_[kSize];
};

// Puts a console buffer under a stream whose handle is a console, and the
// stream's own buffer back at exit, after the last text is out.
class ConsoleStream {
 public:
  ConsoleStream(std::ostream& stream, DWORD which) : stream_(stream) {
    const HANDLE h = ::GetStdHandle(which);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !h || !::GetConsoleMode(h, &mode)) return;
    console_.emplace(h);
    previous_ = stream_.rdbuf(&*console_);
  }
  ~ConsoleStream() {
    if (!console_) return;
    stream_.flush();
    stream_.rdbuf(previous_);
  }
  ConsoleStream(const ConsoleStream&) = delete;
  ConsoleStream& operator=(const ConsoleStream&) = delete;

 private:
  std::ostream& stream_;
  std::optional<ConsoleBuffer> console_;
  std::streambuf* previous_ = nullptr;
};

}  // namespace

void initTerminalEncoding() {
  static ConsoleStream out(std::cout, STD_OUTPUT_HANDLE);
  static ConsoleStream err(std::cerr, STD_ERROR_HANDLE);
}

std::vector<std::string> commandLine(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win32::utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::optional<std::string> fromTerminal(std::string_view text) { return std::string(text); }

std::string toTerminal(std::string_view utf8) { return std::string(utf8); }

bool outputIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

}  // namespace kwv
