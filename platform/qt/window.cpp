/*
 * Keeps the records behind window handles: which of them exist, how a message reaches one and how
 * a tree of them is taken down. A record has to go through Register before Deliver will pass it
 * anything; Deliver then picks the bound client or, without one, DefProc. DestroyWindowTree
 * detaches a whole tree before it frees any record in it. The set of known windows is shared
 * through UiState.
 */
#include "platform/qt/window.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>

#include "platform/qt/gdi_objects.h"
#include "platform/qt/timer_host.h"
#include "platform/qt/ui_state.h"

HWND__::HWND__(HWND__* parentWindow, int controlId, DWORD windowStyle)
    : parent(parentWindow), id(controlId), style(windowStyle) {}

// Defaulted here because the header only declares TimerHost, and unique_ptr needs the full type to
// delete it.
HWND__::~HWND__() = default;

bool HWND__::IsMinimized() const {
  QWidget* widget = Widget();
  return widget != nullptr && widget->isMinimized();
}

void HWND__::ClientSize(int* width, int* height) const {
  QWidget* widget = Widget();
  *width = widget != nullptr ? widget->width() : 0;
  *height = widget != nullptr ? widget->height() : 0;
}

namespace {

void ApplyWindowIcon(HWND hwnd) {
  QWidget* widget = hwnd->Widget();
  if (widget == nullptr || !widget->isWindow()) return;
  QIcon icon;
  for (HICON h : {hwnd->bigIcon, hwnd->smallIcon}) {
    if (h != nullptr && !h->image.isNull()) icon.addPixmap(QPixmap::fromImage(h->image));
  }
  // Both sizes go into one QIcon, from which Qt picks the fitting one; with both slots null the
  // empty icon clears the old one.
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

bool IsLive(HWND hwnd) {
  if (hwnd == nullptr) return false;
  UiState& state = UiState::Get();
  // Handles are compared, not dereferenced, so one whose record is already freed may be passed in.
  // Unregister resets lastLive, so a match here is still registered.
  if (hwnd == state.lastLive) return true;
  if (state.windows.count(hwnd) == 0) return false;
  state.lastLive = hwnd;
  return true;
}

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLive(hwnd)) return 0;
  // The client's result is final: DefProc isn't tried after it, even when it returns 0.
  if (hwnd->client != nullptr) return hwnd->client->ReceiveMessage(message, wParam, lParam);
  return hwnd->DefProc(message, wParam, lParam);
}

void Register(HWND hwnd) {
  UiState::Get().windows.insert(hwnd);
  for (auto& child : hwnd->children) Register(child.get());
}

void Unregister(HWND hwnd) {
  UiState& state = UiState::Get();
  state.windows.erase(hwnd);
  if (state.lastLive == hwnd) state.lastLive = nullptr;
  if (state.mouseWindow == hwnd) state.mouseWindow = nullptr;
}

namespace {

void Detach(HWND hwnd) {
  for (auto& child : hwnd->children) Detach(child.get());
  hwnd->timers.reset();
  if (hwnd->client != nullptr) {
    // The window is still registered at this point, so messages the client sends it while closing
    // down are still delivered; its timers have already stopped.
    hwnd->client->WindowDestroyed();
    hwnd->client.reset();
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
    // Erasing the owning pointer frees the record, so hwnd dangles from here on. A child never
    // counts as top-level, so appActive needs no update.
    auto& siblings = hwnd->parent->children;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [hwnd](const std::unique_ptr<HWND__>& c) { return c.get() == hwnd; }),
                   siblings.end());
    return;
  }
  // Detach has unregistered the whole tree, so AnyTopLevel below doesn't read the record freed
  // here.
  if (QWidget* widget = hwnd->Widget()) widget->hide();
  delete hwnd;  // top-level records own their widget tree
  // With no window left the application has nothing active; there is no one
  // to tell.
  if (!AnyTopLevel()) UiState::Get().appActive = false;
}

}  // namespace platform::ui
