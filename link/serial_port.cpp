#include "serial_port.h"

namespace kwv {

std::string trimPortName(std::string_view name) {
  const auto kept = [](char c) { return static_cast<unsigned char>(c) > 32; };
  std::size_t first = 0;
  std::size_t last = name.size();
  while (first < last && !kept(name[first])) ++first;
  while (last > first && !kept(name[last - 1])) --last;
  return std::string(name.substr(first, last - first));
}

std::string describe(const OpenError& error) {
  return "cannot open " + (error.path.empty() ? std::string("an empty port name") : error.path) +
         ": " + error.detail;
}

}  // namespace kwv
