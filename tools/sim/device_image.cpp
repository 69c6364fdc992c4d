/*
 * Turns checked frames into readable lines or JSON, and gathers their contents into an image of
 * the device. Each frame is first cut up by split(), then treated as a configuration, an Auto
 * Test, a known field or plain data. DeviceImage::apply() stores field data by position and keeps
 * the latest configuration apart from it; text() and json() print both. The frame functions check
 * no lengths themselves, so they must be given frames that Framer has accepted.
 */
#include "device_image.h"

#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "cp1250.h"
#include "escape.h"
#include "frame.h"
#include "json_text.h"

namespace kwv::sim {
namespace {

// A field of the data area: the field sends of the command table and Auto Test.
struct Field {
  std::string name;
  Encoding encoding;
  std::size_t start;
  std::size_t length;
};

// Built from kFieldCommands on the first call and never changed after, so the pointers fieldAt()
// hands out stay valid. Its order is the order of the lines in DeviceImage::text().
const std::vector<Field>& fields() {
  static const std::vector<Field> all = [] {
    std::vector<Field> f;
    for (const auto& c : kFieldCommands) {
      f.push_back({fieldName(c), c.encoding, c.startOffset, c.dataLength});
    }
    return f;
  }();
  return all;
}

// A Windows-1250 text in quotes, as UTF-8, with control characters escaped.
std::string quoted(std::span<const std::uint8_t> bytes) {
  return "\"" + escapeControls(cp1250::toUtf8(std::string(bytes.begin(), bytes.end())), "\"\\") +
         "\"";
}

// A Windows-1250 text as a JSON string.
Json jsonText(std::span<const std::uint8_t> bytes) {
  return cp1250::toUtf8(std::string(bytes.begin(), bytes.end()));
}

// Digit bytes as their values ("_" for the fill value), then the 1-based
// places that carry the flag bit.
std::string digits(std::span<const std::uint8_t> bytes) {
  std::string values, flags;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The low four bits are the digit. The flag is tested on the whole byte, so a place shown as
    // "_" can be listed too: digits 1 2 3 with the flag on the second give "1 2 3 (flags on 2)".
    const int v = bytes[i] & 0x0F;
    if (!values.empty()) values += ' ';
    values += v == fillValue(Encoding::Digit) ? "_" : std::to_string(v);
    if (bytes[i] & kFlagBit) flags += (flags.empty() ? "" : ", ") + std::to_string(i + 1);
  }
  return flags.empty() ? values : values + " (flags on " + flags + ")";
}

std::string fieldText(Encoding e, std::span<const std::uint8_t> bytes) {
  return e == Encoding::Text ? quoted(bytes) : digits(bytes);
}

// Both start and length must match. A frame that covers part of a field, or more than one, finds
// nothing and is shown as plain data.
const Field* fieldAt(std::size_t start, std::size_t length) {
  for (const auto& f : fields()) {
    if (f.start == start && f.length == length) return &f;
  }
  return nullptr;
}

// Needs the full configuration data, since neither subspan() nor [] checks its range;
// Framer::check() lets a configuration frame through only with kConfigDataLength bytes.
Configuration decodeConfiguration(std::span<const std::uint8_t> data) {
  Configuration c;
  c.newAddress = data[0];
  for (std::size_t t = 0; t < kChannels.size(); ++t) {
    const auto name = data.subspan(kFirstNameByte + t * kNameBytes, kNameBytes);
    c.names[t].assign(name.begin(), name.end());
    // The byte is a signed count of tenths: 0xFB is 251 unsigned and -5 here, which
    // configurationText() prints as -0.5.
    c.corrections[t] = static_cast<std::int8_t>(data[kFirstCorrectionByte + t]);
  }
  const auto info = data.subspan(kInfoByte, kInfoBytes);
  c.info.assign(info.begin(), info.end());
  return c;
}

// Only a view: the string must outlive it and stay unchanged.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string configurationText(const Configuration& c) {
  std::string out = "new address " + std::to_string(c.newAddress);
  for (std::size_t t = 0; t < kChannels.size(); ++t) {
    char correction[16];
    // The sign is always printed: 12 gives "+1.2" and 0 gives "+0.0". The widest value, "-12.8",
    // fits the buffer easily.
    std::snprintf(correction, sizeof correction, "%+.1f", c.corrections[t] / 10.0);
    out += ", T" + std::to_string(t + 1) + " " + quoted(bytesOf(c.names[t])) + " correction " +
           correction;
  }
  return out + ", info " + quoted(bytesOf(c.info));
}

Json configurationJson(const Configuration& c) {
  Json names = Json::array(), corrections = Json::array();
  for (std::size_t t = 0; t < kChannels.size(); ++t) {
    names.push_back(jsonText(bytesOf(c.names[t])));
    // Stays in whole tenths, so what the text form shows as -0.5 is -5 here.
    corrections.push_back(static_cast<int>(c.corrections[t]));
  }
  return {{"newAddress", c.newAddress},
          {"names", names},
          {"corrections", corrections},
          {"info", jsonText(bytesOf(c.info))}};
}

// The data is a view into the frame, so a Parts must not be kept longer than the frame's bytes.
struct Parts {
  std::uint8_t address, type, start;
  std::span<const std::uint8_t> data;
};

// Byte 0 is the address, 1 the type, 3 the data length and 7 the start offset. The checksum after
// the data is left out.
Parts split(std::span<const std::uint8_t> frame) {
  return {frame[0], frame[1], frame[7], frame.subspan(kHeaderSize, frame[3])};
}

bool isAutoTest(const Parts& p) {
  return p.type == kFieldDataFrame && p.start == kAutoTestStart && p.data.size() == kAutoTestDigits;
}

}  // namespace

// Auto Test is tried before the field list, so its name wins if a field has the same place. Data
// that matches neither is given in hexadecimal.
std::string describeFrame(std::span<const std::uint8_t> frame) {
  const Parts p = split(frame);
  std::string out = "addr " + std::to_string(p.address) + " type " + std::to_string(p.type) +
                    " start " + std::to_string(p.start) + ": ";
  if (p.type == kConfigurationFrame)
    return out + "eeprom: " + configurationText(decodeConfiguration(p.data));
  if (isAutoTest(p)) return out + "autotest digits " + digits(p.data);
  if (const Field* f = fieldAt(p.start, p.data.size())) {
    return out + f->name + " " + fieldText(f->encoding, p.data);
  }
  return out + "data " + hexBytes(p.data);
}

// Data that matches no known field gets no "field" key. Digit fields and Auto Test get no decoded
// form; their bytes are in "data".
Json frameJson(std::span<const std::uint8_t> frame) {
  const Parts p = split(frame);
  Json out = {{"address", p.address},
              {"type", p.type},
              {"start", p.start},
              {"data", std::vector<int>(p.data.begin(), p.data.end())}};
  if (p.type == kConfigurationFrame) {
    out["field"] = "eeprom";
    out["configuration"] = configurationJson(decodeConfiguration(p.data));
  } else if (isAutoTest(p)) {
    out["field"] = "autotest";
  } else if (const Field* f = fieldAt(p.start, p.data.size())) {
    out["field"] = f->name;
    if (f->encoding == Encoding::Text) out["text"] = jsonText(p.data);
  }
  // The frame as it arrived, byte for byte.
  out["frame"] = hexBytes(frame);
  return out;
}

// A rejected run's first bytes: a burst of noise makes one line, not a page.
constexpr std::size_t kShownBytes = 64;

std::string shownBytes(const FramerEvent& event) {
  // first() must not ask for more than there is, hence the min. A run of 100 bytes shows 64 and "
  // ...", one of 12 shows all.
  const auto shown = std::span(event.bytes).first(std::min(event.bytes.size(), kShownBytes));
  return hexBytes(shown) + (shown.size() < event.bytes.size() ? " ..." : "");
}

std::string describeRejected(const FramerEvent& event) {
  return "rejected (" + event.reason + "), " + std::to_string(event.bytes.size()) +
         (event.bytes.size() == 1 ? " byte: " : " bytes: ") + shownBytes(event);
}

// The length counts the whole run, so a script can tell when "bytes" was cut.
Json rejectedJson(const FramerEvent& event) {
  return {{"rejected", event.reason}, {"length", event.bytes.size()}, {"bytes", shownBytes(event)}};
}

// A configuration replaces the earlier one whole; field data overwrites only the positions it
// covers and leaves the rest as they were.
void DeviceImage::apply(std::span<const std::uint8_t> frame) {
  const Parts p = split(frame);
  if (p.type == kConfigurationFrame) {
    configuration_ = decodeConfiguration(p.data);
    return;
  }
  // Start 37 with 12 bytes fills positions 37 to 48. The bound keeps the write inside positions_.
  for (std::size_t i = 0; i < p.data.size() && p.start + i <= kLastPosition; ++i) {
    positions_[p.start + i] = p.data[i];
  }
}

std::string DeviceImage::text() const {
  std::string out = "device image:\n";
  for (const Field& f : fields()) {
    std::vector<std::uint8_t> bytes;
    bool set = false;
    for (std::size_t i = 0; i < f.length; ++i) {
      const auto& b = positions_[f.start + i];
      // One received byte is enough to show the field; places still missing are given the fill
      // value.
      set = set || b.has_value();
      bytes.push_back(b.value_or(fillValue(f.encoding)));
    }
    out += "  " + f.name + " " + (set ? fieldText(f.encoding, bytes) : "(not set)") + "\n";
  }
  out += "configuration: ";
  out += configuration_ ? configurationText(*configuration_) : "(not set)";
  return out + "\n";
}

Json DeviceImage::json() const {
  Json data = Json::array();
  // Position 0 is not used, so element 0 of the array is position 1. A position not yet received
  // is null.
  for (std::size_t pos = 1; pos <= kLastPosition; ++pos) {
    data.push_back(positions_[pos] ? Json(*positions_[pos]) : Json());
  }
  Json image = {{"data", data},
                {"configuration", configuration_ ? configurationJson(*configuration_) : Json()}};
  return {{"image", image}};
}

}  // namespace kwv::sim
