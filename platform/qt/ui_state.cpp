/*
 * Relays the desktop's activation changes to the top-level windows and takes the window layer down
 * before Qt goes. An event filter on the QApplication calls SetAppActive, which sends
 * WM_ACTIVATEAPP through Deliver. Shutdown destroys the windows first, then the filter and the
 * cached icons and cursors.
 */
#include "platform/qt/ui_state.h"

#include <QApplication>
#include <QApplicationStateChangeEvent>
#include <QPointer>
#include <vector>

#include "platform/qt/window.h"

namespace platform::ui {

namespace {

// Turns the desktop's application activation changes into the layer's own.
class ActivationHook : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationStateChange) {
      auto* change = static_cast<QApplicationStateChangeEvent*>(event);
      UiState& state = UiState::Get();
      bool anyWindow = false;
      for (HWND hwnd : state.windows) anyWindow = anyWindow || hwnd->parent == nullptr;
      // With no top-level window the change is dropped and appActive keeps its value.
      if (anyWindow) state.SetAppActive(change->applicationState() == Qt::ApplicationActive);
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

struct UiState::Hooks {
  QPointer<QObject> filter;  // null once its QApplication has gone
};

UiState::UiState() : m_hooks(std::make_unique<Hooks>()) {}
UiState::~UiState() = default;

void UiState::SetAppActive(bool active) {
  if (active == appActive) return;
  appActive = active;
  // Handlers may open or close windows, which would upset a walk over the set itself; hence the
  // copy, and IsLive before each delivery.
  std::vector<HWND> topLevels;
  for (HWND hwnd : windows) {
    if (hwnd->parent == nullptr) topLevels.push_back(hwnd);
  }
  for (HWND hwnd : topLevels) {
    if (IsLive(hwnd)) Deliver(hwnd, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
  }
}

void UiState::EnsureHooks() {
  // The filter is a child of qApp and dies with it, which nulls the QPointer, so a later
  // QApplication gets a new filter.
  if (m_hooks->filter != nullptr || qApp == nullptr) return;
  m_hooks->filter = new ActivationHook(qApp);
  qApp->installEventFilter(m_hooks->filter);
}

void UiState::Shutdown() {
  std::vector<HWND> topLevels;
  for (HWND hwnd : windows) {
    if (hwnd->parent == nullptr) topLevels.push_back(hwnd);
  }
  for (HWND hwnd : topLevels) DestroyWindowTree(hwnd);
  delete m_hooks->filter;
  m_hooks->filter = nullptr;
  currentCursor = nullptr;
  icons.clear();
  cursors.clear();
}

}  // namespace platform::ui
