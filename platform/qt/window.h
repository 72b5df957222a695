// The layer's record behind an HWND: the widget, the attached object, the
// children and the window's default processing. Internal to the layer.
#pragma once

#include <memory>
#include <vector>

#include "platform/types/window_types.h"

// Only the layer's Qt backend sees the widget; the window API above it
// includes no Qt.
class QWidget;

namespace platform::ui {
class TimerHost;

// An object bound to a window: it gets the window's messages before the
// window's own processing and hears when the window goes. The class library
// binds its window objects through this; the window system knows nothing
// else of them.
class WindowClient {
 public:
  virtual ~WindowClient() = default;
  virtual LRESULT ReceiveMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // The window is being destroyed; the client is dropped right after.
  virtual void WindowDestroyed() = 0;
};
}  // namespace platform::ui

struct HWND__ {
  HWND__(HWND__* parentWindow, int controlId, DWORD windowStyle);
  virtual ~HWND__();

  // The window class's own handling of a message (what DefWindowProc does).
  virtual LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual QWidget* Widget() const = 0;
  bool IsMinimized() const;
  // The widget's size; 0 x 0 without one.
  void ClientSize(int* width, int* height) const;

  HWND__* parent;
  int id;
  DWORD style;
  std::unique_ptr<platform::ui::WindowClient> client;  // bound object, if any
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
// Hands a message to a window: to its bound object first, else to its own
// processing. 0 when the window doesn't exist.
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Makes a new window (and its children) known, or forgets a destroyed one.
void Register(HWND hwnd);
void Unregister(HWND hwnd);
// Destroys a top-level window and its children: timers stop, bound objects
// are detached, the widgets are deleted.
void DestroyWindowTree(HWND hwnd);

}  // namespace platform::ui
