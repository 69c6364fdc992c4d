// Finds frames in the byte stream of a serial line. The protocol has no start
// marker, so a frame is recognised by its header (type, reserved bytes, a
// data length and start offset that fit the data area) and its checksum;
// anything else is skipped a byte at a time and reported.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kwv::sim {

struct FramerEvent {
  enum class Kind { Frame, Rejected };
  Kind kind;
  std::vector<std::uint8_t> bytes;
  std::string reason;  // why the bytes of a rejected run are no frame
};

class Framer {
 public:
  // Takes bytes as they arrive. Gives every frame completed by them, each
  // after the bytes that were skipped before it.
  std::vector<FramerEvent> feed(std::span<const std::uint8_t> bytes);

  // The line went quiet: an unfinished frame is broken off and reported,
  // and the bytes after its first are searched for frames again.
  std::vector<FramerEvent> pause();

 private:
  enum class Check { Good, NeedMore, Bad };
  Check check(std::string& reason) const;
  // Takes every frame and skips every byte from head_ on, up to what needs more.
  void scan(std::vector<FramerEvent>& out);
  void flushSkipped(std::vector<FramerEvent>& out);

  std::vector<std::uint8_t> pending_;  // bytes from head_ on are not yet taken
  std::size_t head_ = 0;
  std::vector<std::uint8_t> skipped_;
  std::string skipReason_;
};

}  // namespace kwv::sim
