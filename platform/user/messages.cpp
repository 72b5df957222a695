// Sending messages and finding windows.
#include "platform/qt/window.h"
#include "platform/user/winuser.h"

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return platform::ui::Deliver(hwnd, message, wParam, lParam);
}

BOOL IsWindow(HWND hwnd) { return platform::ui::IsLive(hwnd) ? TRUE : FALSE; }

// Looks at direct children only, and the first match wins when several share an id.
HWND GetDlgItem(HWND dialog, int id) {
  if (!platform::ui::IsLive(dialog)) return NULL;
  for (auto& child : dialog->children) {
    if (child->id == id) return child.get();
  }
  return NULL;
}

// A dead handle gives 0, which can't be told from a control whose id is 0.
int GetDlgCtrlID(HWND hwnd) { return platform::ui::IsLive(hwnd) ? hwnd->id : 0; }

HWND GetParent(HWND hwnd) { return platform::ui::IsLive(hwnd) ? hwnd->parent : NULL; }
