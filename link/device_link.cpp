/*
 * Turns a button press into one frame on the serial port. press opens the port, builds and
 * transmits; buildFrame goes through the same build without the port. Each builder writes the
 * header, lays the data and seals last, because the checksum covers both. They share one
 * FrameBuffer, so a new build overwrites the frame that lastFrame shows.
 */
#include "device_link.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "boxes.h"
#include "commands.h"
#include "cp1250.h"
#include "parse_int.h"
#include "window_layout.h"

namespace kwv {
namespace {

void requireSendButton(int button) {
  if (!isSendButton(button)) {
    throw std::out_of_range(buttonName(button) + " sends no frame");
  }
}

}  // namespace

SendOutcome DeviceLink::press(int button, const std::function<void()>& opened) {
  requireSendButton(button);
  // Cleared before the open attempt, so that lastFrame is empty, not the previous frame, when the
  // port does not open.
  frameLength_ = 0;
  if (!OpenPort()) return SendOutcome::PortNotOpened;
  if (opened) opened();
  frameLength_ = build(button);
  return transmit(frameLength_) ? SendOutcome::Sent : SendOutcome::NotSent;
}

std::span<const std::uint8_t> DeviceLink::buildFrame(int button) {
  requireSendButton(button);
  frameLength_ = build(button);
  return lastFrame();
}

ActionReport DeviceLink::report() const {
  const PortError& error = PortHandle.lastError();
  return {error.kind == PortFailure::None ? std::string() : describe(error),
          PortHandle.lastWarning()};
}

std::string DeviceLink::portPath() const {
  return systemPortPath(cp1250::toUtf8(trimPortName(panel_.boxText(kPortBox))));
}

bool DeviceLink::OpenPort() { return PortHandle.open(trimPortName(panel_.boxText(kPortBox))); }

bool DeviceLink::transmit(std::size_t length) {
  const bool sent = PortHandle.write(std::span<const std::uint8_t>(FrameBuffer).first(length));
  // Closed after a failed write too; closing leaves the port's error and warning in place for
  // report to read.
  PortHandle.close();
  return sent;
}

std::size_t DeviceLink::build(int button) {
  if (button == kAutoTestButton) return buildAutoTestFrame();
  if (button == kConfigurationButton) return buildConfigurationFrame();
  return buildFieldFrame(button);
}

std::uint8_t DeviceLink::deviceAddress() const {
  return lowByte(ParseIntDef(panel_.boxText(kAddressBox), kAddressNumber.fallback));
}

std::size_t DeviceLink::buildFieldFrame(int button) {
  // Dereferenced unchecked, so the button must have a row in kFieldCommands; build has already
  // taken out the two buttons with frames of their own.
  const FieldCommand& c = *findFieldCommand(button);
  writeHeader(FrameBuffer, deviceAddress(), kFieldDataFrame, c.dataLength, c.startOffset);
  const auto data = dataBytes(FrameBuffer, 0, c.dataLength);
  // The fill goes first because copyText leaves the bytes past a short text alone: a row's boxes
  // "7" and "5" give 07 0A 0A 05.
  std::fill(data.begin(), data.end(), fillValue(c.encoding));
  for (const BoxSource& s : c.sources) {
    if (s.box.empty()) continue;
    copyText(data.subspan(s.firstByte, s.maxChars), panel_.boxText(s.box), c.encoding);
  }
  // Flags follow the copy, which would overwrite them: the row number 123456, with bit 2 set, goes
  // out as 01 02 23 04 05 06.
  for (std::size_t i = 0; i < c.dataLength; ++i) {
    if (c.flaggedBytes & (1u << i)) data[i] |= kFlagBit;
  }
  return sealFrame(FrameBuffer, c.dataLength);
}

std::size_t DeviceLink::buildAutoTestFrame() {
  writeHeader(FrameBuffer, deviceAddress(), kFieldDataFrame, kAutoTestDigits, kAutoTestStart);
  // Each digit advances the generator, so a dry run changes what the next send draws.
  for (auto& byte : dataBytes(FrameBuffer, 0, kAutoTestDigits)) byte = autoTest_.digit();
  return sealFrame(FrameBuffer, kAutoTestDigits);
}

std::size_t DeviceLink::buildConfigurationFrame() {
  writeHeader(FrameBuffer, deviceAddress(), kConfigurationFrame, kConfigDataLength, 0);
  const auto filled = dataBytes(FrameBuffer, 1, kConfigDataLength - 1);
  std::fill(filled.begin(), filled.end(), fillValue(Encoding::Text));
  dataBytes(FrameBuffer, 0, 1)[0] =
      lowByte(ParseIntDef(panel_.boxText(kNewAddressBox), kAddressNumber.fallback));
  for (std::size_t t = 0; t < kChannels.size(); ++t) {
    copyText(dataBytes(FrameBuffer, kFirstNameByte + t * kNameBytes, kNameBytes),
             panel_.boxText(kChannels[t].nameBox), Encoding::Text);
  }
  for (std::size_t t = 0; t < kChannels.size(); ++t) {
    // The corrections take data bytes 73 to 78, one each; -5 goes out as FB.
    dataBytes(FrameBuffer, kFirstCorrectionByte + t, 1)[0] = lowByte(
        ParseIntDef(panel_.boxText(kChannels[t].correctionBox), kCorrectionNumber.fallback));
  }
  copyText(dataBytes(FrameBuffer, kInfoByte, kInfoBytes), panel_.boxText(kInfoBox), Encoding::Text);
  return sealFrame(FrameBuffer, kConfigDataLength);
}

}  // namespace kwv
