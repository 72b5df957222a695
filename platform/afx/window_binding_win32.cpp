/*
 * Diverts a window's messages to a CWnd by replacing its window procedure, and keeps the object
 * and the old procedure as properties on the window. BindWindow sets both up, BoundWindowProc
 * looks them up again for each message, and UnbindWindow restores the old procedure and removes
 * them.
 */
#include "platform/afx/window_binding_win32.h"

namespace platform::win32 {
namespace {

constexpr const char* kObjectProperty = "PortLens.CWnd";
constexpr const char* kProcProperty = "PortLens.WndProc";

LRESULT CALLBACK BoundWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = BoundObject(hwnd);
  // Read before the WM_NCDESTROY branch lets go of the object, so the old procedure can still be
  // given that last message.
  WNDPROC replaced = ReplacedProc(hwnd);
  if (wnd == nullptr || replaced == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The window's last message: the object lets go of it first.
    wnd->UnsubclassWindow();
    return ::CallWindowProcA(replaced, hwnd, message, wParam, lParam);
  }
  return wnd->DispatchToWindowProc(message, wParam, lParam);
}

}  // namespace

bool BindWindow(HWND hwnd, CWnd* wnd) {
  if (wnd == nullptr || !::IsWindow(hwnd) || BoundObject(hwnd) != nullptr) return false;
  auto replaced = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
  if (replaced == nullptr) return false;
  // Both properties must be in place before the procedure is switched, because BoundWindowProc
  // needs them from its first message. If the second can't be stored, the first is taken back.
  if (!::SetPropA(hwnd, kObjectProperty, wnd) || !::SetPropA(hwnd, kProcProperty, reinterpret_cast<HANDLE>(replaced))) {
    ::RemovePropA(hwnd, kObjectProperty);
    return false;
  }
  ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BoundWindowProc));
  return true;
}

void UnbindWindow(HWND hwnd) {
  // Fetched before the properties are removed; for an unbound window it is null and the procedure
  // stays as it is.
  WNDPROC replaced = ReplacedProc(hwnd);
  if (replaced != nullptr) ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(replaced));
  ::RemovePropA(hwnd, kObjectProperty);
  ::RemovePropA(hwnd, kProcProperty);
}

CWnd* BoundObject(HWND hwnd) {
  return hwnd != nullptr ? static_cast<CWnd*>(::GetPropA(hwnd, kObjectProperty)) : nullptr;
}

WNDPROC ReplacedProc(HWND hwnd) {
  return hwnd != nullptr ? reinterpret_cast<WNDPROC>(::GetPropA(hwnd, kProcProperty)) : nullptr;
}

}  // namespace platform::win32
