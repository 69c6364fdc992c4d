// Presses one sending button through the device link with a write bound of
// the test's choosing (the port seam), and says how it went:
//   send_once PORT BOUND_MS BUTTON
// prints "sent" or the reason, then the milliseconds the press took; exits
// 0 when sent, 3 when the frame did not go out whole, 1 when the port did
// not open. For tests that preload a fault into the port's system calls.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boxes.h"
#include "device_link.h"
#include "memory_panel.h"

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: send_once PORT BOUND_MS BUTTON\n");
    return 2;
  }
  kwv::MemoryPanel panel;
  panel.setBoxText(kwv::kPortBox, argv[1]);
  kwv::PortSetup setup;
  setup.writeBound = std::chrono::milliseconds(std::atoi(argv[2]));
  kwv::DeviceLink link(panel, setup);
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = link.press(std::atoi(argv[3]));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  const std::string what =
      outcome == kwv::SendOutcome::Sent ? "sent" : kwv::describe(link.portError());
  std::printf("%s\n%lld\n", what.c_str(), static_cast<long long>(took.count()));
  if (outcome == kwv::SendOutcome::Sent) return 0;
  return outcome == kwv::SendOutcome::NotSent ? 3 : 1;
}
