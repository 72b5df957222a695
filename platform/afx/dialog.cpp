// CDialog on the window services: the dialog laid out from its template and
// run in a modal loop of its own.
#include "platform/afx/dialog.h"

#include "platform/afx/winapp.h"
#include "platform/qt/dialog_api.h"
#include "platform/qt/modal_loop.h"
#include "platform/qt/ui_state.h"
#include "platform/user/dialog_templates.h"

INT_PTR CDialog::DoModal() {
  platform::ui::UiState::Get().EnsureHooks();
  // An object that already has a window can't be run a second time.
  if (m_hWnd != NULL) return -1;
  HWND hWnd = platform::ui::CreateDialogFromTemplate(AfxGetResourceHandle(), m_lpszTemplateName,
                                                     m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : NULL);
  if (hWnd == NULL) return -1;
  SubclassWindow(hWnd);

  platform::ui::ModalLoop loop;
  // The loop and the result are set before WM_INITDIALOG, since its handler may already call
  // EndDialog. In that case the dialog is neither shown nor run.
  m_pModalLoop = &loop;
  m_nModalResult = -1;

  HWND focus = platform::ui::FirstTabStop(hWnd);
  BOOL setFocus = static_cast<BOOL>(SendMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), 0));
  // A handler that returns FALSE has chosen the focus itself, so no window is passed.
  if (!loop.ended && m_hWnd != NULL) platform::ui::ShowModalDialog(m_hWnd, setFocus ? focus : NULL);
  if (!loop.ended && m_hWnd != NULL) loop.Run();

  // The loop lives on this stack frame, so the pointer must not outlast it.
  m_pModalLoop = nullptr;
  DestroyWindow();
  return m_nModalResult;
}

// Only records the result and ends the loop; DoModal destroys the window afterwards.
void CDialog::EndDialog(int nResult) {
  m_nModalResult = nResult;
  if (m_pModalLoop != nullptr) m_pModalLoop->End();
}
