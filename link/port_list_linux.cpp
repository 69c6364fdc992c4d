// The serial ports of a Linux system, from udev: every tty device that sits
// on real hardware. UART slots that the kernel found no UART behind are
// left out. Nothing here opens a port.
#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>

#include "messages.h"
#include "serial_port.h"
#include "sim_links.h"
#include "uart_slot_linux.h"

namespace kwv {
namespace {

std::string text(const char* s) { return s ? s : ""; }

// A USB id ("0403") or, as udev takes it from a PCI device's sysfs, "0x1b36".
std::optional<std::uint16_t> hexId(const char* s) {
  if (!s) return std::nullopt;
  std::string_view v(s);
  if (v.starts_with("0x")) v.remove_prefix(2);
  std::uint16_t id = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), id, 16);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return id;
}

// A property, the hardware database's name before the device's own.
std::string property(udev_device* d, const char* fromDatabase, const char* own) {
  const auto name = text(udev_device_get_property_value(d, fromDatabase));
  return name.empty() ? text(udev_device_get_property_value(d, own)) : name;
}

// The driver behind a port, past the serial core's own layers: "ftdi_sio",
// "cp210x", "serial" for a built-in one.
std::string driverOf(udev_device* d) {
  for (udev_device* p = udev_device_get_parent(d); p; p = udev_device_get_parent(p)) {
    const auto subsystem = text(udev_device_get_subsystem(p));
    const auto driver = text(udev_device_get_driver(p));
    if (!driver.empty() && subsystem != "serial-base") return driver;
  }
  return {};
}

}  // namespace

std::vector<PortInfo> availablePorts() {
  std::vector<PortInfo> ports;
  const std::unique_ptr<udev, decltype(&udev_unref)> u(udev_new(), udev_unref);
  if (!u) return ports;
  const std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)> e(
      udev_enumerate_new(u.get()), udev_enumerate_unref);
  udev_enumerate_add_match_subsystem(e.get(), "tty");
  udev_enumerate_scan_devices(e.get());
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
    const std::unique_ptr<udev_device, decltype(&udev_device_unref)> d(
        udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)), udev_device_unref);
    if (!d || !udev_device_get_devnode(d.get())) continue;
    if (!udev_device_get_parent(d.get())) continue;  // virtual terminals have no hardware
    if (isEmptyUartSlot(udev_device_get_devnum(d.get()))) continue;

    PortInfo p;
    p.name = text(udev_device_get_sysname(d.get()));
    p.path = udev_device_get_devnode(d.get());
    udev_list_entry* link = nullptr;
    udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(d.get())) {
      const std::string l = udev_list_entry_get_name(link);
      if (l.starts_with("/dev/serial/by-id/")) p.byId = l;
    }
    p.description = property(d.get(), "ID_MODEL_FROM_DATABASE", "ID_MODEL");
    p.manufacturer = property(d.get(), "ID_VENDOR_FROM_DATABASE", "ID_VENDOR");
    p.serialNumber = text(udev_device_get_property_value(d.get(), "ID_SERIAL_SHORT"));
    p.vendorId = hexId(udev_device_get_property_value(d.get(), "ID_VENDOR_ID"));
    p.productId = hexId(udev_device_get_property_value(d.get(), "ID_MODEL_ID"));
    if (p.description.empty()) p.description = driverOf(d.get());
    p.accessible = ::access(p.path.c_str(), R_OK | W_OK) == 0;
    ports.push_back(std::move(p));
  }
  // The running virtual devices, each by its link.
  for (const std::string& link : runningSimLinks()) {
    PortInfo p;
    p.name = std::filesystem::path(link).filename().string();
    p.path = link;
    p.description = tr("virtual device (kwvsim)");
    p.accessible = ::access(link.c_str(), R_OK | W_OK) == 0;
    ports.push_back(std::move(p));
  }
  std::sort(ports.begin(), ports.end(),
            [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });
  return ports;
}

}  // namespace kwv
