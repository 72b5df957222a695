// CWnd on the window services: binding a window to its object, and the
// window's own processing of what the message map leaves.
#include "platform/afx/wnd.h"

#include "platform/afx/winapp.h"
#include "platform/qt/window.h"

namespace {

// Hands a window's messages to the object bound to it.
class WndClient final : public platform::ui::WindowClient {
 public:
  explicit WndClient(CWnd* wnd) : m_wnd(wnd) {}

  CWnd* Wnd() const { return m_wnd; }

  LRESULT ReceiveMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    return m_wnd->DispatchToWindowProc(message, wParam, lParam);
  }

  void WindowDestroyed() override {
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == m_wnd) app->m_pMainWnd = nullptr;
    m_wnd->m_hWnd = nullptr;
  }

 private:
  CWnd* m_wnd;
};

// The object bound to hWnd, or null.
CWnd* BoundObject(HWND hWnd) {
  auto* client = dynamic_cast<WndClient*>(hWnd->client.get());
  return client != nullptr ? client->Wnd() : nullptr;
}

}  // namespace

CWnd::~CWnd() {
  if (m_hWnd == NULL || !platform::ui::IsLive(m_hWnd) || BoundObject(m_hWnd) != this) return;
  if (m_hWnd->parent == nullptr) {
    // The derived parts are gone already; only this class's own teardown applies.
    CWnd::DestroyWindow();
  } else {
    UnsubclassWindow();
  }
}

BOOL CWnd::DestroyWindow() {
  if (!platform::ui::IsLive(m_hWnd)) return FALSE;
  platform::ui::DestroyWindowTree(m_hWnd);
  return TRUE;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (m_hWnd != NULL || !platform::ui::IsLive(hWnd) || hWnd->client != nullptr) return FALSE;
  hWnd->client = std::make_unique<WndClient>(this);
  m_hWnd = hWnd;
  return TRUE;
}

HWND CWnd::UnsubclassWindow() {
  HWND hWnd = m_hWnd;
  if (platform::ui::IsLive(hWnd) && BoundObject(hWnd) == this) hWnd->client.reset();
  m_hWnd = NULL;
  return hWnd;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!platform::ui::IsLive(m_hWnd)) return 0;
  return m_hWnd->DefProc(message, wParam, lParam);
}
