// The layer's record behind an HWND: the widget, the attached object, the
// children and the window's default processing. Internal to the layer.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "platform/user/winuser.h"

class CWnd;

namespace platform::ui {
class TimerHost;
}

struct HWND__ {
  HWND__(HWND__* parentWindow, int controlId, DWORD windowStyle);
  virtual ~HWND__();

  // The window class's own handling of a message (what DefWindowProc does).
  virtual LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual QWidget* Widget() const = 0;

  HWND__* parent;
  int id;
  DWORD style;
  CWnd* wnd = nullptr;  // bound object, if any
  std::vector<std::unique_ptr<HWND__>> children;
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  std::unique_ptr<platform::ui::TimerHost> timers;
  bool painting = false;  // inside the widget's paint event

 private:
  HWND__(const HWND__&) = delete;
  HWND__& operator=(const HWND__&) = delete;
};

namespace platform::ui {

// True while hwnd names a window that exists.
bool IsLive(HWND hwnd);
// Makes a new window (and its children) known, or forgets a destroyed one.
void Register(HWND hwnd);
void Unregister(HWND hwnd);
// Destroys a top-level window and its children: timers stop, bound objects
// are detached, the widgets are deleted.
void DestroyWindowTree(HWND hwnd);

}  // namespace platform::ui
