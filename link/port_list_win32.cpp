// The serial ports of a Windows system: the list of present COM ports that
// Windows keeps in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, merged with the
// device set of the Ports class, which gives a port's friendly name,
// manufacturer and USB ids where it has them (a port of a driver outside
// that class, or of Wine, is only in the first). Nothing here opens a port.
#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <charconv>
#include <tuple>

#include "serial_port.h"
#include "win32_text.h"

namespace kwv {
namespace {

// The device setup class of serial and parallel ports.
constexpr GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::wstring property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD which) {
  wchar_t buffer[512] = {};
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, which, nullptr,
                                           reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2,
                                           nullptr)) {
    return {};
  }
  return buffer;
}

// "USB\VID_0403&PID_6001\..." gives 0x0403 and 0x6001.
std::optional<std::uint16_t> idAfter(const std::string& hardwareId, std::string_view tag) {
  const auto at = hardwareId.find(tag);
  if (at == std::string::npos || at + tag.size() + 4 > hardwareId.size()) return std::nullopt;
  std::uint16_t id = 0;
  const char* first = hardwareId.data() + at + tag.size();
  const auto [end, ec] = std::from_chars(first, first + 4, id, 16);
  if (ec != std::errc() || end != first + 4) return std::nullopt;
  return id;
}

// The COM names in SERIALCOMM: each value is a driver's device name, its
// data the port's name.
std::vector<std::string> deviceMapPorts() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
    return names;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t value[256];
    DWORD valueChars = 256;
    wchar_t data[64] = {};
    DWORD type = 0;
    DWORD size = sizeof data - sizeof(wchar_t);
    const LONG r = ::RegEnumValueW(key, i, value, &valueChars, nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r == ERROR_SUCCESS && type == REG_SZ && data[0]) names.push_back(win32::utf8(data));
  }
  ::RegCloseKey(key);
  return names;
}

PortInfo comPort(std::string name) {
  PortInfo p;
  p.name = std::move(name);
  p.path = p.name;
  // Whether this user may open it is known only by opening it, which a
  // list must not do; Windows gives every user its serial ports.
  p.accessible = true;
  return p;
}

// COM3 before COM12: by the number after the letters, then by name.
bool portOrder(const PortInfo& a, const PortInfo& b) {
  const auto number = [](const std::string& name) {
    unsigned n = 0;
    const auto digits = name.find_first_of("0123456789");
    if (digits != std::string::npos)
      std::from_chars(name.data() + digits, name.data() + name.size(), n);
    return n;
  };
  const auto key = [&](const PortInfo& p) {
    return std::tuple(p.name.substr(0, p.name.find_first_of("0123456789")), number(p.name), p.name);
  };
  return key(a) < key(b);
}

}  // namespace

std::vector<PortInfo> availablePorts() {
  std::vector<PortInfo> ports;
  const HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; set != INVALID_HANDLE_VALUE && ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t name[64] = {};
    DWORD size = sizeof name - 2;
    const bool named = ::RegQueryValueExW(key, L"PortName", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    if (!named || std::wstring_view(name).substr(0, 3) != L"COM") continue;  // a printer port

    PortInfo p = comPort(win32::utf8(name));
    p.description = win32::utf8(property(set, device, SPDRP_FRIENDLYNAME));
    p.manufacturer = win32::utf8(property(set, device, SPDRP_MFG));
    const std::string hardwareId = win32::utf8(property(set, device, SPDRP_HARDWAREID));
    p.vendorId = idAfter(hardwareId, "VID_");
    p.productId = idAfter(hardwareId, "PID_");
    ports.push_back(std::move(p));
  }
  if (set != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(set);
  for (std::string& name : deviceMapPorts()) {
    const bool known =
        std::any_of(ports.begin(), ports.end(), [&](const PortInfo& p) { return p.name == name; });
    if (!known) ports.push_back(comPort(std::move(name)));
  }
  std::sort(ports.begin(), ports.end(), portOrder);
  return ports;
}

}  // namespace kwv
