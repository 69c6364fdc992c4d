// KWV3R5N84H Programer: the operator window on Windows.
#include <windows.h>

#include <exception>

#include "form.h"

// Shows the form and pumps messages until WM_QUIT or a GetMessageW error; pressKey sees each
// message first, and one it takes is neither translated nor dispatched.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  try {
    kwv::win32::TForm1 Form1(instance);
    Form1.show();
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (Form1.pressKey(message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  } catch (const std::exception& e) {
    kwv::win32::showException(nullptr, e.what());
  }
  return 0;
}
