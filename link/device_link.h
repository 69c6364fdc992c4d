// The sends of the window: each opens the port, builds its frame in the one
// transmit buffer, writes it, closes the port and reports on the status line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "action_report.h"
#include "frame.h"
#include "panel.h"
#include "serial_port.h"

namespace kwv {

// The status line after a send. Exact texts, as operators and their
// documents know them: shown as they stand, spelling included; never corrected.
namespace status {
inline constexpr std::string_view kPortOpened = "Port został otwrzony pomyslnie...";
inline constexpr std::string_view kPortNotOpened = "Nie można otworzyc portu";
inline constexpr std::string_view kFrameSent = "Wysłano ramke z danymi";
inline constexpr std::string_view kFrameNotSent = "Nie wysłano ramki z danymi";
}  // namespace status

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
  explicit DeviceLink(Panel& panel, PortSetup setup = {})
      : panel_(panel), PortHandle(std::move(setup)) {}

  // The click of SpeedButton1..SpeedButton23: OpenPort, build, transmit.
  // When the port does not open, no box is read and Auto Test draws nothing.
  SendOutcome press(int button);

  // Builds the button's frame without touching the port (a dry run); Auto
  // Test draws its digits as a send would.
  std::span<const std::uint8_t> buildFrame(int button);

  // Opens the port named in the port box and reports on the status line.
  bool OpenPort();

  // Writes FrameBuffer bytes 0 to length - 1, closes the port and reports.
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

  Panel& panel_;
  FrameBytes FrameBuffer{};
  std::size_t frameLength_ = 0;
  SerialPort PortHandle;
  AutoTestGenerator autoTest_;
};

}  // namespace kwv
