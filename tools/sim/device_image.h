// What the virtual device makes of the frames it takes: a line a frame that a
// person reads (or a JSON object for scripts), and the image of the device's
// data area and configuration that the frames build up.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "boxes.h"
#include "commands.h"
#include "framer.h"
#include "json_text.h"

namespace kwv::sim {

// One good frame, e.g. `addr 0 type 2 start 37: row1.text "ABCDEFGHIJKL"`.
std::string describeFrame(std::span<const std::uint8_t> frame);
Json frameJson(std::span<const std::uint8_t> frame);

// Bytes that were no frame, with their count and at most their first 64
// bytes, e.g. `rejected (checksum), 12 bytes: 00 02 ...`.
std::string describeRejected(const FramerEvent& event);
Json rejectedJson(const FramerEvent& event);

struct Configuration {
  std::uint8_t newAddress = 0;
  std::array<std::string, kChannels.size()> names;          // Windows-1250, as sent (blank-filled)
  std::array<std::int8_t, kChannels.size()> corrections{};  // tenths
  std::string info;
};

class DeviceImage {
 public:
  // Takes a good frame into the image.
  void apply(std::span<const std::uint8_t> frame);

  std::string text() const;
  Json json() const;

 private:
  std::array<std::optional<std::uint8_t>, kLastPosition + 1> positions_{};  // from 1 on
  std::optional<Configuration> configuration_;
};

}  // namespace kwv::sim
