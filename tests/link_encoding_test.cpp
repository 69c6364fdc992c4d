// Number reading, the code page, and the byte-level rules every frame uses.
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "cp1250.h"
#include "frame.h"
#include "parse_int.h"
#include "utf8.h"

namespace kwv {
namespace {

struct ParseCase {
  const char* text;
  std::int32_t value;
};

TEST(ParseIntDef, ReadsDecimalAndHexFormsAndFallsBackOnAnythingElse) {
  const ParseCase cases[] = {
      {"", 1},
      {"0", 0},
      {"  7", 7},
      {"7 ", 1},
      {"\t7", 1},
      {"+7", 7},
      {"-1", -1},
      {"-0", 0},
      {"255", 255},
      {"256", 256},
      {"300", 300},
      {"$1F", 31},
      {"x1F", 31},
      {"X1f", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"$", 1},
      {"x", 1},
      {"0x", 1},
      {"+", 1},
      {"-", 1},
      {"   ", 1},
      {"- 5", 1},
      {"-$1F", 1},
      {"+0x5", 1},
      {"00x5", 1},
      {"1e3", 1},
      {"12a", 1},
      {"1.5", 1},
      {"1\xB3", 1},
      {"2147483647", 2147483647},
      {"2147483648", 1},
      {"-2147483647", -2147483647},
      {"-2147483648", 1},
      {"99999999999999999999", 1},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$100000000", 1},
      {"$0000000000FF", 255},
      {"000000000000012", 12},
      {"$G", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseIntDef(c.text, 1), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(ParseIntDef("letters", 0), 0);
  EXPECT_EQ(ParseIntDef("", -42), -42);
}

TEST(ParseIntDef, AddressByteIsTheLowEightBits) {
  EXPECT_EQ(lowByte(ParseIntDef("-1", 1)), 0xFF);
  EXPECT_EQ(lowByte(ParseIntDef("256", 1)), 0x00);
  EXPECT_EQ(lowByte(ParseIntDef("300", 1)), 0x2C);
  EXPECT_EQ(lowByte(ParseIntDef("-5", 0)), 0xFB);
  EXPECT_EQ(lowByte(ParseIntDef("-2147483647", 1)), 0x01);
}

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

TEST(Encodings, DigitTakesTheLowFourBitsTextTheCodeUnchanged) {
  EXPECT_EQ(encodeChar(Encoding::Digit, '7'), 7);
  EXPECT_EQ(encodeChar(Encoding::Digit, ' '), 0);
  EXPECT_EQ(encodeChar(Encoding::Digit, 'A'), 1);
  EXPECT_EQ(encodeChar(Encoding::Digit, ':'), 10);
  EXPECT_EQ(encodeChar(Encoding::Digit, '-'), 0x0D);
  EXPECT_EQ(encodeChar(Encoding::Digit, '\xB3'), 0x03);
  EXPECT_EQ(encodeChar(Encoding::Text, '\xA3'), 0xA3);
  EXPECT_EQ(fillValue(Encoding::Digit), 0x0A);
  EXPECT_EQ(fillValue(Encoding::Text), 0x20);
}

TEST(Encodings, CopyRuleStopsAtKOrAtTheEndOfTheText) {
  std::array<std::uint8_t, 6> dest{};
  dest.fill(0x0A);
  copyText(std::span(dest).first(4), "123456", Encoding::Digit);
  EXPECT_EQ(dest, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 0x0A, 0x0A}));
  dest.fill(0x20);
  copyText(dest, "ab", Encoding::Text);
  EXPECT_EQ(dest, (std::array<std::uint8_t, 6>{'a', 'b', 0x20, 0x20, 0x20, 0x20}));
  copyText(dest, "", Encoding::Text);
  EXPECT_EQ(dest[0], 'a');
}

TEST(Checksum, IsOnePlusTheByteSumModulo65536) {
  EXPECT_EQ(checksum(std::vector<std::uint8_t>{}), 1);
  EXPECT_EQ(checksum(std::vector<std::uint8_t>{0, 2, 0, 2, 0, 0, 0, 7, 1, 1}), 0x0E);
  EXPECT_EQ(checksum(std::vector<std::uint8_t>(257, 0xFF)), (257 * 255 + 1) & 0xFFFF);
  EXPECT_EQ(checksum(std::vector<std::uint8_t>(300, 0xFF)), (300 * 255 + 1) & 0xFFFF);
}

}  // namespace
}  // namespace kwv
