/*
 * Converts between Windows' UTF-16 and UTF-8, and words a system error code so that it can end one
 * of our sentences. Both conversions call the system twice, first to measure, then to fill a
 * string of that size.
 */
#include "win32_text.h"

#include <windows.h>

#include "messages.h"
#include "sentence.h"

namespace kwv::win32 {

std::string utf8(std::wstring_view text) {
  // The system's call fails on a length of 0, so an empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int chars = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(chars), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), chars);
  return out;
}

std::string systemText(unsigned long error) {
  // In the language of the messages where the system has its texts in it,
  // as the rest of every message is; else in the system's language.
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast; LocalFree
  // below gives it back.
  const auto format = [&](DWORD language) {
    return ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  };
  const bool polish = messageLanguage() == MessageLanguage::Polish;
  DWORD n = format(polish ? MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT)
                          : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!n) n = format(0);
  std::string out = n ? utf8(text) : "error " + std::to_string(error);
  ::LocalFree(text);
  // System texts end in a full stop and a line end: "Access is denied.\r\n" comes out as "access
  // is denied".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
    out.pop_back();
  }
  return continuingSentence(out);
}

}  // namespace kwv::win32
