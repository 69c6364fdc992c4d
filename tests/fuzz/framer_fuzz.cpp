// The framer over any byte stream, fed in pieces with pauses between some:
// every frame it gives has a header that fits the data area and a right
// checksum, and every byte comes out once, in order, as frame or rejected.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "commands.h"
#include "frame.h"
#include "framer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest is cut into pieces.
  const std::size_t piece = 1 + data[0] % 64;
  const bool pauses = data[0] & 0x80;
  const std::vector<std::uint8_t> input(data + 1, data + size);

  kwv::sim::Framer framer;
  std::vector<std::uint8_t> out;
  const auto take = [&](const std::vector<kwv::sim::FramerEvent>& events) {
    for (const auto& e : events) {
      if (e.bytes.empty()) std::abort();
      if (e.kind == kwv::sim::FramerEvent::Kind::Frame) {
        const auto& f = e.bytes;
        if (f.size() < kwv::kHeaderSize + kwv::kChecksumSize) std::abort();
        const std::size_t n = f[3];
        if (f.size() != kwv::frameLength(n)) std::abort();
        if (f[1] != kwv::kFieldDataFrame && f[1] != kwv::kConfigurationFrame) std::abort();
        if (f[2] || f[4] || f[5] || f[6]) std::abort();
        if (f[1] == kwv::kFieldDataFrame && (f[7] == 0 || f[7] + n - 1 > kwv::kLastPosition)) {
          std::abort();
        }
        const auto sum = kwv::checksum(std::span(f).first(kwv::kHeaderSize + n));
        if (f[kwv::kHeaderSize + n] != (sum >> 8) || f[kwv::kHeaderSize + n + 1] != (sum & 0xFF)) {
          std::abort();
        }
      }
      out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
  };
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const auto end = std::min(input.size(), at + piece);
    take(framer.feed(std::span(input).subspan(at, end - at)));
    if (pauses && (at / piece) % 3 == 2) take(framer.pause());
  }
  take(framer.pause());
  if (out != input) std::abort();
  return 0;
}
