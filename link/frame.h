// Frame layout: an eight-byte header, N data bytes and a two-byte checksum,
// assembled in the one transmit buffer and written to the port in one piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kwv {

// Large enough for the longest frame, the 113-byte configuration frame.
inline constexpr std::size_t kFrameBufferSize = 113;
using FrameBytes = std::array<std::uint8_t, kFrameBufferSize>;

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kChecksumSize = 2;
inline constexpr std::uint8_t kFieldDataFrame = 2;
inline constexpr std::uint8_t kConfigurationFrame = 6;
inline constexpr std::uint8_t kFlagBit = 0x20;

constexpr std::size_t frameLength(std::size_t dataLength) {
  return kHeaderSize + dataLength + kChecksumSize;
}

// Digit encoding: the low four bits of the character's code, fill 0x0A (no
// digit gives it). Text encoding: the Windows-1250 code unchanged, fill blank.
enum class Encoding { Digit, Text };

constexpr std::uint8_t fillValue(Encoding e) { return e == Encoding::Digit ? 0x0A : 0x20; }

constexpr std::uint8_t encodeChar(Encoding e, char c) {
  const auto code = static_cast<std::uint8_t>(c);
  return e == Encoding::Digit ? code & 0x0F : code;
}

// The copy rule: encodes the characters of `text` from the first into `dest`
// until `dest` (K bytes) is full or the text ends; bytes a short text does not
// reach keep what they hold (the fill value laid before).
void copyText(std::span<std::uint8_t> dest, std::string_view text, Encoding e);

// (1 + the sum of the bytes) modulo 65536.
std::uint16_t checksum(std::span<const std::uint8_t> bytes);

// The low eight bits of a number, two's complement for negative values.
constexpr std::uint8_t lowByte(std::int32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Header bytes 0 to 7: address, type, 0, data length, 0, 0, 0, start offset.
void writeHeader(FrameBytes& frame, std::uint8_t address, std::uint8_t type,
                 std::uint8_t dataLength, std::uint8_t startOffset);

// Data byte i of a frame is frame byte 8 + i.
inline std::span<std::uint8_t> dataBytes(FrameBytes& frame, std::size_t first, std::size_t count) {
  return std::span<std::uint8_t>(frame).subspan(kHeaderSize + first, count);
}

// Bytes as uppercase hexadecimal pairs separated by single blanks: "00 02 0A".
std::string hexBytes(std::span<const std::uint8_t> bytes);

// Stores the checksum of bytes 0 to 7 + N after them (high byte first) and
// returns the frame length 10 + N.
std::size_t sealFrame(FrameBytes& frame, std::size_t dataLength);

}  // namespace kwv
