// Preloaded into kwvctl, makes the port list's first call into libudev
// throw an exception that nothing on its way catches: a std::runtime_error
// holding KWV_THROW, or an int when KWV_THROW is "int". Without KWV_THROW
// the call goes through.
#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

struct udev;

extern "C" udev* udev_new() {
  using UdevNew = udev* (*)();
  static const auto real = reinterpret_cast<UdevNew>(dlsym(RTLD_NEXT, "udev_new"));
  if (const char* what = std::getenv("KWV_THROW")) {
    if (std::string(what) == "int") throw 7;
    throw std::runtime_error(what);
  }
  return real();
}
