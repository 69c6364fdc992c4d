// The terminal on Windows. Text written to a console goes to it as UTF-16
// through WriteConsoleW, so that every letter shows whatever the console's
// code page, and that code page is left as it was; text redirected to a
// file or pipe goes out in the code page it will be shown in (JSON lines
// as UTF-8). The arguments are taken from the wide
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
#include <memory>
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

// A stream buffer that takes UTF-8 text and hands it on as UTF-16, whole
// characters at a time.
class WideBuffer : public std::streambuf {
 public:
  WideBuffer() { setp(buffer_, buffer_ + kSize); }

 protected:
  virtual bool put(const std::wstring& wide) = 0;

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
    const bool ok = put(win32::wide(text.substr(0, whole)));
    const std::size_t rest = text.size() - whole;
    std::memmove(buffer_, text.data() + whole, rest);
    setp(buffer_, buffer_ + kSize);
    pbump(static_cast<int>(rest));
    return ok ? 0 : -1;
  }

 private:
  static constexpr std::size_t kSize = 1024;
  char buffer_[kSize];
};

// Writes to a console through WriteConsoleW.
class ConsoleBuffer : public WideBuffer {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  bool put(const std::wstring& wide) override {
    for (std::size_t at = 0; at < wide.size();) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 4096));
      if (!::WriteConsoleW(console_, wide.data() + at, chunk, &written, nullptr) || !written) {
        return false;
      }
      at += written;
    }
    return true;
  }

 private:
  HANDLE console_;
};

// Writes to a file or pipe in a code page, through the stream's own buffer;
// a character the code page lacks becomes its nearest one or "?".
class CodePageBuffer : public WideBuffer {
 public:
  CodePageBuffer(std::streambuf* target, UINT codePage) : target_(target), codePage_(codePage) {}

 protected:
  bool put(const std::wstring& wide) override {
    if (wide.empty()) return target_->pubsync() == 0;
    const auto length = static_cast<int>(wide.size());
    const int size =
        ::WideCharToMultiByte(codePage_, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(codePage_, 0, wide.data(), length, bytes.data(), size, nullptr, nullptr);
    return target_->sputn(bytes.data(), size) == size && target_->pubsync() == 0;
  }

 private:
  std::streambuf* target_;
  UINT codePage_;
};

// The code page that text redirected to a file or pipe is read in: that of
// the console the program runs in, as "type" and "more" show it there, or
// without a console the ANSI code page, as Notepad opens the file.
UINT redirectedCodePage() {
  const UINT console = ::GetConsoleOutputCP();
  return console != 0 ? console : ::GetACP();
}

// Puts a console buffer under a stream whose handle is a console, and a
// code page buffer under one that is redirected (unless the code page is
// UTF-8 already), and the stream's own buffer back at exit, after the last
// text is out.
class TerminalStream {
 public:
  TerminalStream(std::ostream& stream, DWORD which) : stream_(stream) {
    const HANDLE h = ::GetStdHandle(which);
    if (h == INVALID_HANDLE_VALUE || !h) return;
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) {
      buffer_ = std::make_unique<ConsoleBuffer>(h);
    } else if (const UINT page = redirectedCodePage(); page != CP_UTF8) {
      buffer_ = std::make_unique<CodePageBuffer>(stream_.rdbuf(), page);
      redirected_ = true;
    } else {
      return;
    }
    previous_ = stream_.rdbuf(buffer_.get());
  }
  ~TerminalStream() { restore(); }
  TerminalStream(const TerminalStream&) = delete;
  TerminalStream& operator=(const TerminalStream&) = delete;

  // Redirected text goes out as UTF-8 from now on.
  void keepUtf8() {
    if (redirected_) restore();
  }

 private:
  void restore() {
    if (!buffer_) return;
    stream_.flush();
    stream_.rdbuf(previous_);
    buffer_.reset();
    redirected_ = false;
  }

  std::ostream& stream_;
  std::unique_ptr<WideBuffer> buffer_;
  std::streambuf* previous_ = nullptr;
  bool redirected_ = false;
};

TerminalStream& standardOutput() {
  static TerminalStream out(std::cout, STD_OUTPUT_HANDLE);
  return out;
}

}  // namespace

void initTerminalEncoding() {
  standardOutput();
  static TerminalStream err(std::cerr, STD_ERROR_HANDLE);
}

void keepOutputUtf8() { standardOutput().keepUtf8(); }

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
