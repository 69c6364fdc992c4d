#include "posix_file.h"

#include <fcntl.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

namespace kwv::posix {
namespace {

// Fills `bytes` from a source that never waits. The kernel's pool comes
// first; early at boot, before it is ready, a blocking draw would wait for
// it (a second or more on a machine without a hardware source), so its
// early output is taken instead, and where the kernel knows neither call,
// /dev/urandom, which never blocks either. One call for all the bytes.
void unforeseeableBytes(std::span<unsigned char> bytes) {
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) == std::ssize(bytes)) return;
  if (errno == EAGAIN &&
      ::getrandom(bytes.data(), bytes.size(), GRND_INSECURE) == std::ssize(bytes)) {
    return;
  }
  // Where neither can be had (a bare chroot), the bytes stay 0: the name is
  // foreseeable then, and one taken beforehand only keeps a lock from being made.
  const Descriptor urandom(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (urandom.get() >= 0 && ::read(urandom.get(), bytes.data(), bytes.size()) < 0) {
    std::fill(bytes.begin(), bytes.end(), 0);
  }
}

}  // namespace

std::string randomLetters(int count) {
  // 32 letters, so that each byte's low five bits pick one without bias.
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(count, 0)));
  unforeseeableBytes(bytes);
  std::string letters;
  for (const unsigned char b : bytes) letters += kLetters[b % 32];
  return letters;
}

FileSizeSignalIgnored::FileSizeSignalIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  changed_ = ::sigaction(SIGXFSZ, nullptr, &earlier_) == 0 && earlier_.sa_handler == SIG_DFL &&
             ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
  if (changed_) ::sigaction(SIGXFSZ, &earlier_, nullptr);  // as the system gave it: cannot fail
}

}  // namespace kwv::posix
