// Number reading and the byte-level rules every frame uses.
#include <gtest/gtest.h>

#include "frame.h"
#include "parse_int.h"

namespace kwv {
namespace {

// `text` is a C string, so it ends at its first NUL; `value` is what the reader must return when
// the default is 1.
struct ParseCase {
  const char* text;
  std::int32_t value;
};

TEST(ParseIntDef, ReadsDecimalAndHexFormsAndFallsBackOnAnythingElse) {
  // No row holds a valid spelling of 1, because that result could not be told from the fallback.
  // Hex digits fill 32 bits, so $FFFFFFFF reads as -1, while decimal -2147483648 falls back
  // although the type could hold it.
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
  // A default other than 1 shows that the fallback is the argument and not a fixed number.
  EXPECT_EQ(ParseIntDef("letters", 0), 0);
  EXPECT_EQ(ParseIntDef("", -42), -42);
}

// The cut happens after parsing, so out-of-range addresses wrap instead of falling back: 300 is
// 256 + 44, giving 0x2C, and -5 is 0xFFFFFFFB, giving 0xFB.
TEST(ParseIntDef, AddressByteIsTheLowEightBits) {
  EXPECT_EQ(lowByte(ParseIntDef("-1", 1)), 0xFF);
  EXPECT_EQ(lowByte(ParseIntDef("256", 1)), 0x00);
  EXPECT_EQ(lowByte(ParseIntDef("300", 1)), 0x2C);
  EXPECT_EQ(lowByte(ParseIntDef("-5", 0)), 0xFB);
  EXPECT_EQ(lowByte(ParseIntDef("-2147483647", 1)), 0x01);
}

// Digit does not check for digits: ':' is 0x3A and becomes 10, the same byte as the Digit fill
// value.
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
  // The span's length is K. Only '1' to '4' fit, and the last two bytes must keep their fill.
  copyText(std::span(dest).first(4), "123456", Encoding::Digit);
  EXPECT_EQ(dest, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 0x0A, 0x0A}));
  dest.fill(0x20);
  copyText(dest, "ab", Encoding::Text);
  EXPECT_EQ(dest, (std::array<std::uint8_t, 6>{'a', 'b', 0x20, 0x20, 0x20, 0x20}));
  // An empty text writes nothing, so 'a' from the copy before survives; the caller has to fill the
  // field first.
  copyText(dest, "", Encoding::Text);
  EXPECT_EQ(dest[0], 'a');
}

TEST(Checksum, IsOnePlusTheByteSumModulo65536) {
  EXPECT_EQ(checksum(std::vector<std::uint8_t>{}), 1);
  EXPECT_EQ(checksum(std::vector<std::uint8_t>{0, 2, 0, 2, 0, 0, 0, 7, 1, 1}), 0x0E);
  // 257 * 255 + 1 is exactly 65536, so the sum wraps to 0; the 300-byte row wraps past it to
  // 10965.
  EXPECT_EQ(checksum(std::vector<std::uint8_t>(257, 0xFF)), (257 * 255 + 1) & 0xFFFF);
  EXPECT_EQ(checksum(std::vector<std::uint8_t>(300, 0xFF)), (300 * 255 + 1) & 0xFFFF);
}

}  // namespace
}  // namespace kwv
