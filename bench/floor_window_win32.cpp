// The floor of a Win32 window program: a window of the operator window's
// size with one EDIT box and one STATIC label, importing only kernel32,
// user32 and gdi32 (no C runtime: it starts at its own entry point). The
// start-up bench measures the Win32 window against it under Wine.
//
// Built with KWV_FLOOR_BOXES it makes as many EDIT boxes as the operator
// window has: what the system's own controls cost, which no program with
// these boxes can go below.
#include <windows.h>

#ifdef KWV_FLOOR_BOXES
#include "boxes.h"
#endif

namespace {

#ifdef KWV_FLOOR_BOXES
constexpr int kBoxCount = static_cast<int>(kwv::kBoxes.size());
#else
constexpr int kBoxCount = 1;
#endif

LRESULT CALLBACK floorProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

int run() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW c{};
  c.lpfnWndProc = floorProc;
  c.hInstance = instance;
  c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  c.lpszClassName = L"FloorWindow";
  ::RegisterClassW(&c);
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT r{0, 0, 761, 373};
  ::AdjustWindowRect(&r, kStyle, FALSE);
  HWND window =
      ::CreateWindowW(L"FloorWindow", L"Floor", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                      r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  for (int i = 0; i < kBoxCount; ++i) {  // in rows of six, as the operator window's
    ::CreateWindowW(L"EDIT", L"88", WS_CHILD | WS_VISIBLE | WS_BORDER, 16 + (i % 6) * 120,
                    24 + (i / 6) * 32, 33, 28, window, nullptr, instance, nullptr);
  }
  ::CreateWindowW(L"STATIC", L"...", WS_CHILD | WS_VISIBLE, 0, 352, 729, 13, window, nullptr,
                  instance, nullptr);
  ::ShowWindow(window, SW_SHOW);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

extern "C" void floorStart() { ::ExitProcess(static_cast<UINT>(run())); }
