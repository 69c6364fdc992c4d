/*
 * Lays header, text and checksum into a frame buffer that the caller owns, and prints bytes as
 * hexadecimal. sealFrame has to come last, since a later change to header or data would leave the
 * checksum stale.
 */
#include "frame.h"

#include <algorithm>
#include <numeric>

namespace kwv {

void copyText(std::span<std::uint8_t> dest, std::string_view text, Encoding e) {
  const auto count = std::min(dest.size(), text.size());
  std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count), dest.begin(),
                 [e](char c) { return encodeChar(e, c); });
}

std::uint16_t checksum(std::span<const std::uint8_t> bytes) {
  // The start value's type is also the type of the running sum; a narrower one would wrap early.
  const auto sum = std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{1});
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

void writeHeader(FrameBytes& frame, std::uint8_t address, std::uint8_t type,
                 std::uint8_t dataLength, std::uint8_t startOffset) {
  const std::array<std::uint8_t, kHeaderSize> header = {address, type, 0, dataLength,
                                                        0,       0,    0, startOffset};
  std::copy(header.begin(), header.end(), frame.begin());
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const auto byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::size_t sealFrame(FrameBytes& frame, std::size_t dataLength) {
  const auto covered = kHeaderSize + dataLength;
  const auto sum = checksum(std::span<const std::uint8_t>(frame).first(covered));
  // With 103 data bytes the sum covers bytes 0 to 110 and lands in 111 and 112, the last two of
  // the buffer; a longer frame would write past it.
  frame[covered] = static_cast<std::uint8_t>(sum >> 8);
  frame[covered + 1] = static_cast<std::uint8_t>(sum & 0xFF);
  return frameLength(dataLength);
}

}  // namespace kwv
