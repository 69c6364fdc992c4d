// The serial ports of a Windows system, from the device set of the Ports
// class: each one's COM name, friendly name, manufacturer and USB ids.
// Nothing here opens a port.
#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <charconv>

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

}  // namespace

std::vector<PortInfo> availablePorts() {
  std::vector<PortInfo> ports;
  const HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t name[64] = {};
    DWORD size = sizeof name - 2;
    const bool named = ::RegQueryValueExW(key, L"PortName", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    if (!named || std::wstring_view(name).substr(0, 3) != L"COM") continue;  // a printer port

    PortInfo p;
    p.name = win32::utf8(name);
    p.path = p.name;
    p.description = win32::utf8(property(set, device, SPDRP_FRIENDLYNAME));
    p.manufacturer = win32::utf8(property(set, device, SPDRP_MFG));
    const std::string hardwareId = win32::utf8(property(set, device, SPDRP_HARDWAREID));
    p.vendorId = idAfter(hardwareId, "VID_");
    p.productId = idAfter(hardwareId, "PID_");
    // Whether this user may open it is known only by opening it, which a
    // list must not do; Windows gives every user its serial ports.
    p.accessible = true;
    ports.push_back(std::move(p));
  }
  ::SetupDiDestroyDeviceInfoList(set);
  std::sort(ports.begin(), ports.end(),
            [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });
  return ports;
}

}  // namespace kwv
