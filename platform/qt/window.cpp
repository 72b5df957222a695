#include "platform/qt/window.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "platform/afx/winapp.h"
#include "platform/qt/gdi_objects.h"
#include "platform/qt/timer_host.h"
#include "platform/qt/ui_state.h"

HWND__::HWND__(HWND__* parentWindow, int controlId, DWORD windowStyle)
    : parent(parentWindow), id(controlId), style(windowStyle) {}

HWND__::~HWND__() = default;

namespace {

void ApplyWindowIcon(HWND hwnd) {
  QWidget* widget = hwnd->Widget();
  if (widget == nullptr || !widget->isWindow()) return;
  QIcon icon;
  for (HICON h : {hwnd->bigIcon, hwnd->smallIcon}) {
    if (h != nullptr && !h->image.isNull()) icon.addPixmap(QPixmap::fromImage(h->image));
  }
  widget->setWindowIcon(icon);
}

void EraseBackground(HWND hwnd, HDC dc) {
  QWidget* widget = hwnd->Widget();
  if (dc == nullptr || dc->painter == nullptr || widget == nullptr) return;
  dc->painter->fillRect(widget->rect(), widget->palette().window());
}

}  // namespace

LRESULT HWND__::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETICON: {
      HICON& slot = wParam == ICON_BIG ? bigIcon : smallIcon;
      HICON previous = slot;
      slot = reinterpret_cast<HICON>(lParam);
      ApplyWindowIcon(this);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? bigIcon : smallIcon);
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND:
      EraseBackground(this, reinterpret_cast<HDC>(wParam));
      return 1;
    default:
      return 0;
  }
}

namespace platform::ui {

bool IsLive(HWND hwnd) { return hwnd != nullptr && UiState::Get().windows.count(hwnd) != 0; }

void Register(HWND hwnd) {
  UiState::Get().windows.insert(hwnd);
  for (auto& child : hwnd->children) Register(child.get());
}

void Unregister(HWND hwnd) {
  UiState& state = UiState::Get();
  state.windows.erase(hwnd);
  state.iconic.erase(hwnd);
  if (state.mouseWindow == hwnd) state.mouseWindow = nullptr;
}

namespace {

void Detach(HWND hwnd) {
  for (auto& child : hwnd->children) Detach(child.get());
  hwnd->timers.reset();
  UiState& state = UiState::Get();
  if (hwnd->wnd != nullptr) {
    if (state.app != nullptr && state.app->m_pMainWnd == hwnd->wnd) state.app->m_pMainWnd = nullptr;
    hwnd->wnd->m_hWnd = nullptr;
    hwnd->wnd = nullptr;
  }
  Unregister(hwnd);
}

bool AnyTopLevel() {
  const auto& windows = UiState::Get().windows;
  return std::any_of(windows.begin(), windows.end(), [](HWND h) { return h->parent == nullptr; });
}

}  // namespace

void DestroyWindowTree(HWND hwnd) {
  if (!IsLive(hwnd)) return;
  Detach(hwnd);
  if (hwnd->parent != nullptr) {
    // A child's widget belongs to its parent's widget and its record to the
    // parent's record. The widget goes first: it may still signal its record.
    delete hwnd->Widget();
    auto& siblings = hwnd->parent->children;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [hwnd](const std::unique_ptr<HWND__>& c) { return c.get() == hwnd; }),
                   siblings.end());
    return;
  }
  if (QWidget* widget = hwnd->Widget()) widget->hide();
  delete hwnd;  // top-level records own their widget tree
  // With no window left the application has nothing active; there is no one
  // to tell.
  if (!AnyTopLevel()) UiState::Get().appActive = false;
}

}  // namespace platform::ui
