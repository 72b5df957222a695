#include "platform/qt/ui_state.h"

#include <QApplication>
#include <QApplicationStateChangeEvent>
#include <vector>

#include "platform/qt/window.h"
#include "platform/res/embedded_res.h"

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
      if (anyWindow) state.SetAppActive(change->applicationState() == Qt::ApplicationActive);
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

UiState& UiState::Get() {
  static UiState state;
  return state;
}

void UiState::SetAppActive(bool active) {
  if (active == appActive) return;
  appActive = active;
  std::vector<HWND> topLevels;
  for (HWND hwnd : windows) {
    if (hwnd->parent == nullptr) topLevels.push_back(hwnd);
  }
  for (HWND hwnd : topLevels) {
    if (IsLive(hwnd)) SendMessageA(hwnd, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
  }
}

const res::ResFile* UiState::Resources() {
  if (!m_resourcesParsed) {
    m_resourcesParsed = true;
    res::ByteSpan bytes = resourceOverride ? res::ByteSpan{resourceOverride->first, resourceOverride->second}
                                           : res::EmbeddedResources();
    m_resources = res::ResFile::Parse(bytes.data, bytes.size);
  }
  return m_resources ? &*m_resources : nullptr;
}

void UiState::EnsureHooks() {
  if (m_hooks != nullptr || qApp == nullptr) return;
  m_hooks = new ActivationHook(qApp);
  qApp->installEventFilter(m_hooks);
}

void UiState::ResetSeams() {
  helpPresenter = nullptr;
  drawIconRecorder = nullptr;
  iconic.clear();
  if (resourceOverride) OverrideResources(std::nullopt);
}

void UiState::OverrideResources(std::optional<std::pair<const uint8_t*, size_t>> bytes) {
  resourceOverride = bytes;
  m_resourcesParsed = false;
  m_resources.reset();
}

void UiState::Shutdown() {
  std::vector<HWND> topLevels;
  for (HWND hwnd : windows) {
    if (hwnd->parent == nullptr) topLevels.push_back(hwnd);
  }
  for (HWND hwnd : topLevels) DestroyWindowTree(hwnd);
  delete m_hooks;
  m_hooks = nullptr;
  currentCursor = nullptr;
  icons.clear();
  cursors.clear();
}

namespace seams {

void ResetAll() { UiState::Get().ResetSeams(); }

void SetHelpPresenter(std::function<void(const char*, const char*)> presenter) {
  UiState::Get().helpPresenter = std::move(presenter);
}

void SetIconic(HWND hwnd, int clientWidth, int clientHeight) {
  UiState::Get().iconic[hwnd] = IconicOverride{clientWidth, clientHeight};
}

void SetDrawIconRecorder(std::function<void(HDC, int, int, HICON)> recorder) {
  UiState::Get().drawIconRecorder = std::move(recorder);
}

void SetResourceData(const uint8_t* data, size_t size) {
  UiState& state = UiState::Get();
  if (data == nullptr) {
    state.OverrideResources(std::nullopt);
  } else {
    state.OverrideResources(std::make_pair(data, size));
  }
}

}  // namespace seams
}  // namespace platform::ui
