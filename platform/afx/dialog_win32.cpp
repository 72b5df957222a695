// CDialog on real windows: the system's modal dialog from the template in the
// program's resources. The dialog procedure only binds the new window to its
// object at WM_INITDIALOG; from then on every message runs through the
// object's message map, and what the map leaves goes to the system's dialog
// processing.
#include "platform/afx/dialog.h"

#include "platform/afx/winapp.h"
#include "platform/afx/window_binding_win32.h"

namespace {

// Centres the dialog on its owner, or on the work area when it has none.
void Centre(HWND hwnd) {
  RECT area;
  HWND owner = ::GetWindow(hwnd, GW_OWNER);
  if (owner == NULL || !::GetWindowRect(owner, &area)) ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  RECT window;
  if (!::GetWindowRect(hwnd, &window)) return;
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  const int x = area.left + (area.right - area.left - width) / 2;
  const int y = area.top + (area.bottom - area.top - height) / 2;
  ::SetWindowPos(hwnd, NULL, x > area.left ? x : area.left, y > area.top ? y : area.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK BindingDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Once bound, the system's dialog processing reaches here for every message
  // the map left; it has nothing to add.
  if (message != WM_INITDIALOG || platform::win32::BoundObject(hwnd) != nullptr) return FALSE;
  auto* dialog = reinterpret_cast<CDialog*>(lParam);
  if (dialog == nullptr || !dialog->SubclassWindow(hwnd)) {
    ::EndDialog(hwnd, -1);
    return FALSE;
  }
  Centre(hwnd);
  return static_cast<INT_PTR>(dialog->DispatchToWindowProc(WM_INITDIALOG, wParam, lParam));
}

}  // namespace

INT_PTR CDialog::DoModal() {
  if (m_hWnd != NULL) return -1;
  m_nModalResult = -1;
  HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : NULL;
  INT_PTR result = ::DialogBoxParamA(AfxGetResourceHandle(), m_lpszTemplateName, owner, &BindingDialogProc,
                                     reinterpret_cast<LPARAM>(this));
  // The window is gone; its last message let go of this object.
  return result;
}

void CDialog::EndDialog(int nResult) {
  m_nModalResult = nResult;
  if (m_hWnd != NULL) ::EndDialog(m_hWnd, nResult);
}
