#include "posix_file.h"

#include <random>

namespace kwv::posix {

std::string randomLetters(int count) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;  // the kernel's random source on Linux
  std::string letters;
  for (int i = 0; i < count; ++i) letters += kLetters[random() % (sizeof kLetters - 1)];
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
