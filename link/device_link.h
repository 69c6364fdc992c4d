// The sends of the window: each opens the port, builds its frame in the one
// transmit buffer, writes it and closes the port, and says how it went.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "action_report.h"
#include "frame.h"
#include "panel.h"
#include "serial_port.h"

namespace kwv {

// Auto Test's pseudo-random digits: a 32-bit linear congruential generator
// that starts from 1 in every run, so every run draws the same sequence.
class AutoTestGenerator {
 public:
  // The next output, 0 to 32767.
  std::uint16_t draw() {
    state_ = state_ * 22695477u + 1u;
    return static_cast<std::uint16_t>((state_ >> 16) & 0x7FFF);
  }
  std::uint8_t digit() { return static_cast<std::uint8_t>(draw() % 10); }

 private:
  std::uint32_t state_ = 1;
};

enum class SendOutcome { PortNotOpened, Sent, NotSent };

class DeviceLink {
 public:
  // `setup` says how the port is used: the window's and kwvctl's defaults,
  // or a test's short bound.
  explicit DeviceLink(const Panel& panel, PortSetup setup = {})
      : panel_(panel), PortHandle(std::move(setup)) {}

  // The click of SpeedButton1..SpeedButton23: OpenPort, build, transmit.
  // When the port does not open, no box is read and Auto Test draws nothing.
  // `opened` is called once the port is open, before any box is read: the
  // window says so on its status line while the frame goes out.
  SendOutcome press(int button, const std::function<void()>& opened = {});

  // Builds the button's frame without touching the port (a dry run); Auto
  // Test draws its digits as a send would.
  std::span<const std::uint8_t> buildFrame(int button);

  // Opens the port named in the port box: whether it is open.
  bool OpenPort();

  // Writes FrameBuffer bytes 0 to length - 1 and closes the port: whether
  // the frame went out whole.
  bool transmit(std::size_t length);

  // The frame the last press or dry run built; empty when the last press
  // found no port.
  std::span<const std::uint8_t> lastFrame() const {
    return std::span<const std::uint8_t>(FrameBuffer).first(frameLength_);
  }

  // Why the last press did not send: the port did not open, or the frame did
  // not go out whole (kind None after a send that went out). describe()
  // gives it in words, with the system's own reason.
  const PortError& portError() const { return PortHandle.lastError(); }

  // The last press as its front end tells it: why it did not send, in
  // words, or what of the port's sharing could not be held.
  ActionReport report() const;

  // Where the name in the port box opens (UTF-8), as reasons name it.
  std::string portPath() const;

 private:
  std::size_t build(int button);
  std::size_t buildFieldFrame(int button);
  std::size_t buildAutoTestFrame();
  std::size_t buildConfigurationFrame();
  std::uint8_t deviceAddress() const;

  const Panel& panel_;
  FrameBytes FrameBuffer{};
  std::size_t frameLength_ = 0;
  SerialPort PortHandle;
  AutoTestGenerator autoTest_;
};

}  // namespace kwv
