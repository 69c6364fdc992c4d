// Cost of one whole send through the real port layer (open, line settings,
// write, drain, close) on a pseudo-terminal, against the frame's time on the
// wire at 115200 baud 8N1.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "frame.h"
#include "serial_port.h"

namespace {

constexpr int kSends = 300;
constexpr double kBitsPerByte = 10.0;  // start, 8 data, stop
constexpr double kBaud = 115200.0;

double wireMs(std::size_t bytes) {
  return static_cast<double>(bytes) * kBitsPerByte / kBaud * 1000.0;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 1;
  const std::string path = ::ttyname(slave);

  // The other end reads everything, as a device would.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    char buf[4096];
    while (!done) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) [[maybe_unused]]
        auto n = ::read(master, buf, sizeof buf);
    }
  });

  kwv::SerialPort port;
  for (const std::size_t length : {kwv::frameLength(103), kwv::frameLength(2)}) {
    const std::vector<std::uint8_t> frame(length, 0x55);
    std::vector<double> ms;
    for (int i = 0; i < kSends; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!port.open(path) || !port.write(frame)) return 1;
      port.close();
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const double median = percentile(ms, 0.5);
    std::printf("send %zu B\t%.3f ms median, %.3f ms p95\twire %.2f ms\tmedian/wire(113 B) %.3f\n",
                length, median, percentile(ms, 0.95), wireMs(length),
                median / wireMs(kwv::frameLength(103)));
  }
  done = true;
  reader.join();
  return 0;
}
