// The text layer: the Windows-1250 code page against the system's own
// converter, and the system's words for an error as the rest of a message
// continues them. Built for Linux and for Windows, where Windows' wide texts
// are tested too.
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <cerrno>
#endif

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "cp1250.h"
#include "escape.h"
#include "sentence.h"
#include "utf8.h"
#ifdef _WIN32
#include "win32_text.h"
#else
#include "posix_text.h"
#endif

namespace kwv {
namespace {

// The system's own reading of one Windows-1250 byte, as UTF-8: iconv on
// Linux, the code-page conversion of Windows there. Nothing for a byte the
// system leaves unassigned.
std::optional<std::string> systemReading(unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
#ifdef _WIN32
  wchar_t wide[4];
  const int units = MultiByteToWideChar(1250, MB_ERR_INVALID_CHARS, in, 1, wide, 4);
  if (units <= 0) return std::nullopt;
  char out[8];
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, units, out, sizeof out, nullptr, nullptr);
  return std::string(out, static_cast<std::size_t>(n));
#else
  static const iconv_t cd = iconv_open("UTF-8", "CP1250");
  char out[8] = {};
  char* inPtr = in;
  char* outPtr = out;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return std::nullopt;
  }
  return std::string(out, outPtr);
#endif
}

TEST(Cp1250, AgreesWithTheSystemConverterOnEveryAssignedByte) {
  int assigned = 0;
  for (int b = 0; b < 256; ++b) {
    const auto expected = systemReading(static_cast<unsigned char>(b));
    if (!expected) continue;  // one of the five unassigned bytes
    ++assigned;
    EXPECT_EQ(cp1250::toUtf8(std::string(1, static_cast<char>(b))), *expected) << "byte " << b;
  }
  EXPECT_GE(assigned, 251);
}

// The way into the code page, against the system's reading turned round:
// a character has a byte only where the system reads that byte as it. The
// bytes the system leaves unassigned are the C1 controls of the same value.
TEST(Cp1250, AUnicodeCharacterHasAByteOnlyWhereTheSystemReadsThatByteAsIt) {
  std::map<char32_t, unsigned char> byteOf;
  for (int b = 0; b < 256; ++b) {
    const auto reading = systemReading(static_cast<unsigned char>(b));
    std::size_t pos = 0;
    const auto ch = reading ? utf8::read(*reading, pos) : static_cast<char32_t>(b);
    ASSERT_TRUE(ch) << "byte " << b;
    byteOf[*ch] = static_cast<unsigned char>(b);
  }
  ASSERT_EQ(byteOf.size(), 256u);
  for (char32_t ch = 0; ch < 0x10000; ++ch) {
    const auto it = byteOf.find(ch);
    const auto expected =
        it == byteOf.end() ? std::nullopt : std::optional<unsigned char>(it->second);
    EXPECT_EQ(cp1250::fromUnicode(ch), expected) << "U+" << std::hex << static_cast<long>(ch);
  }
  EXPECT_EQ(cp1250::fromUnicode(0x1F600), std::nullopt);
  EXPECT_EQ(cp1250::fromUtf8("\u0080"), std::nullopt) << "not the euro sign's byte";
  EXPECT_EQ(cp1250::fromUtf8Lossy("a\u0080\u20AC"), "a?\x80");
}

TEST(Cp1250, EveryByteSurvivesATripThroughUnicode) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(cp1250::fromUtf8(cp1250::toUtf8(all)), all);
}

TEST(Cp1250, PolishLettersAndUnmappableText) {
  EXPECT_EQ(cp1250::fromUtf8("Łódź"), std::string("\xA3\xF3\x64\x9F"));
  EXPECT_EQ(cp1250::fromUtf8("ł"), std::string("\xB3"));
  EXPECT_EQ(
      cp1250::fromUtf8("ĄĆĘŁŃÓŚŹŻąćęłńóśźż"),
      std::string("\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF"));
  EXPECT_EQ(cp1250::fromUtf8("☃"), std::nullopt);
  EXPECT_EQ(cp1250::fromUtf8("a\xC3"), std::nullopt);         // cut short
  EXPECT_EQ(cp1250::fromUtf8("\xC0\x80"), std::nullopt);      // overlong
  EXPECT_EQ(cp1250::fromUtf8("\xED\xA0\x80"), std::nullopt);  // surrogate
}

TEST(Cp1250, LossyConversionGivesAQuestionMarkForWhatTheCodePageLacks) {
  struct Case {
    const char* utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"Łódź żółw €", "\xA3\xF3\x64\x9F \xBF\xF3\xB3w \x80"},
      {"añż€", "a?\xBF\x80"},  // ñ is not in the code page (ń is)
      {"π→æ", "???"},
      {"a\xC3", "a?"},       // cut short
      {"\xFF\xFEx", "??x"},  // no UTF-8 at all
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cp1250::fromUtf8Lossy(c.utf8), c.bytes) << c.utf8;
}

// What a box holds of a text in UTF-16, as both windows' texts are: a
// character beyond the Basic Multilingual Plane (two units) is one "?".
TEST(Cp1250, Utf16TextAsABoxHoldsIt) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {u"Łódź żółw €", "\xA3\xF3\x64\x9F \xBF\xF3\xB3w \x80"},
      {u"aπż", "a?\xBF"},
      {u"x\U0001F600y", "x?y"},  // a pair of surrogates: one character
      {u"\xD83Dz", "?z"},        // a high surrogate alone
      {u"z\xDE00", "z?"},        // a low surrogate alone
      {u"\xDE00\xD83D", "??"},   // the halves the wrong way round
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cp1250::fromUtf16Lossy(c.text), c.bytes);
  EXPECT_EQ(cp1250::heldByte(U'ś'), 0x9C);
  EXPECT_EQ(cp1250::heldByte(U'ñ'), '?');
}

// A text from outside is printed with every control character (C0, DEL,
// C1) and every byte that is no UTF-8 as \xNN; letters of every script stay.
TEST(EscapeControls, EscapesControlsAndWhatIsNoUtf8) {
  const struct {
    std::string in;
    std::string alsoEscaped;
    std::string out;
  } cases[] = {
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xE2\x82\xAC",
       "",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xE2\x82\xAC"},
      {"\x1B]0;x\x07\n\t", "", "\\x1B]0;x\\x07\\x0A\\x09"},
      {"a\x7F"
       "b",
       "", "a\\x7Fb"},
      {"\xC2\x80\xC2\x90\xC2\x98\xC2\x9F\xC2\xA0", "", "\\x80\\x90\\x98\\x9F\xC2\xA0"},
      {"\xFF\xC0\xAF\xED\xA0\x80\xC3", "", "\\xFF\\xC0\\xAF\\xED\\xA0\\x80\\xC3"},
      {"say \"\\\"", "\"\\", "say \\\"\\\\\\\""},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControls(c.in, c.alsoEscaped), c.out) << c.in;
}

TEST(SystemText, ContinuesASentence) {
  struct Case {
    const char* text;
    const char* continued;
  };
  const Case cases[] = {
      {"Permission denied", "permission denied"},
      {"I/O error", "I/O error"},  // a word in capitals stays
      {"No such file or directory", "no such file or directory"},
      {"A", "A"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(continuingSentence(c.text), c.continued) << c.text;
#ifdef _WIN32
  // Windows' own words: lower case, without the closing full stop or line end.
  const std::string text = win32::systemText(ERROR_FILE_NOT_FOUND);
  ASSERT_GT(text.size(), 3u);
  EXPECT_TRUE(text[0] >= 'a' && text[0] <= 'z') << text;
  EXPECT_EQ(text.find_first_of(".\r\n"), std::string::npos) << text;
#else
  EXPECT_EQ(posix::systemText(ENOENT), "no such file or directory");
#endif
}

#ifdef _WIN32
TEST(WideText, CarriesEveryCharacterBothWays) {
  const std::string polish = "Łódź żółw € 😀";
  EXPECT_EQ(win32::wide(polish), L"\u0141\u00F3d\u017A \u017C\u00F3\u0142w \u20AC \U0001F600");
  EXPECT_EQ(win32::utf8(win32::wide(polish)), polish);
  EXPECT_EQ(win32::wide("a\xFF"), L"a\uFFFD");
  EXPECT_EQ(win32::wide(""), L"");
}
#endif

}  // namespace
}  // namespace kwv
