// The floor of a Win32 window program: a window of the operator window's
// size with one EDIT box and one STATIC label, importing only kernel32,
// user32 and gdi32 (no C runtime: it starts at its own entry point). The
// start-up bench measures the Win32 window against it under Wine.
#include <windows.h>

namespace {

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
  ::CreateWindowW(L"EDIT", L"88", WS_CHILD | WS_VISIBLE | WS_BORDER, 16, 120, 33, 28, window,
                  nullptr, instance, nullptr);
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
