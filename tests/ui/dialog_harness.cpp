#include "tests/ui/dialog_harness.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include "platform/kernel/seams.h"
#include "platform/user/ui_seams.h"
#include "platform/qt/window_access.h"

namespace harness {

namespace {
// A run that hangs is a failure, not a stuck test program.
constexpr int kWatchdogMs = 30000;
}  // namespace

DialogRun RunDialog(CDialog& dialog, const std::function<void(HWND)>& body) {
  DialogRun run;
  QObject context;  // cancels whatever is still queued when the run ends
  // A timer rather than a posted call: events posted inside the body must be
  // delivered by the body's own processEvents.
  QTimer::singleShot(1, &context, [&] {
    // The handle is read here, not before the run, because DoModal creates the window.
    HWND hwnd = dialog.m_hWnd;
    QWidget* widget = platform::ui::WidgetOf(hwnd);
    // A failed ASSERT leaves only this lambda. No close is queued then, so the watchdog has to end
    // the dialog.
    ASSERT_NE(widget, nullptr) << "the dialog is not shown";
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
    body(hwnd);
    // Bound to the widget: if the body's actions destroy the window first, this never runs and
    // stillOpen stays false.
    QTimer::singleShot(0, widget, [&run, hwnd] {
      run.stillOpen = true;
      SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
  });
  QTimer::singleShot(kWatchdogMs, &context, [&dialog] {
    ADD_FAILURE() << "the dialog did not end";
    // The result -2 differs from both IDCANCEL and the -1 of a dialog that could not be created.
    dialog.EndDialog(-2);
  });
  run.result = dialog.DoModal();
  return run;
}

HWND List(HWND dialog) { return GetDlgItem(dialog, IDC_CONNECTIONS); }

int ItemCount(HWND dialog) { return static_cast<int>(SendMessageA(List(dialog), LVM_GETITEMCOUNT, 0, 0)); }

std::vector<std::vector<std::string>> StoredRows(HWND dialog) {
  std::vector<std::vector<std::string>> rows;
  int count = ItemCount(dialog);
  for (int item = 0; item < count; ++item) {
    std::vector<std::string> row;
    for (int column = 0; column < 7; ++column) {
      // Room for 511 bytes and the terminator, so a test with longer texts needs a larger buffer.
      char buffer[512];
      LVITEMA lvi{};
      lvi.iSubItem = column;
      lvi.pszText = buffer;
      lvi.cchTextMax = sizeof buffer;
      SendMessageA(List(dialog), LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi));
      row.emplace_back(buffer);
    }
    rows.push_back(row);
  }
  return rows;
}

QString ShownCell(HWND dialog, int item, int column) {
  platform::ui::ListWindow* list = platform::ui::ListOf(List(dialog));
  return list->Model()->index(item, column).data(Qt::DisplayRole).toString();
}

// Sent, not posted, so the handler has finished when this returns.
void Tick(HWND dialog) { SendMessageA(dialog, WM_TIMER, CvantorDlg::REFRESH_TIMER_ID, 0); }

std::unique_ptr<ModelWatch> WatchList(HWND dialog) {
  return std::make_unique<ModelWatch>(platform::ui::ListOf(List(dialog))->Model());
}

BOOL ProbeDlg::OnInitDialog() {
  // Must come before the base call, which inserts the columns, or the tester would miss those
  // changes.
  listWatch = WatchList(m_hWnd);
  BOOL result = CvantorDlg::OnInitDialog();
  if (onInit) onInit(*this);
  return result;
}

LRESULT ProbeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Handled first so that the result can be recorded. A message sent from within the handler is
  // therefore recorded ahead of the one that caused it.
  LRESULT result = CvantorDlg::WindowProc(message, wParam, lParam);
  if (message == WM_ACTIVATEAPP) seen.push_back(Seen{message, wParam, 0, result});
  if (message == WM_NOTIFY) seen.push_back(Seen{message, wParam, reinterpret_cast<NMHDR*>(lParam)->code, result});
  return result;
}

void DialogTest::SetUp() {
  // Desktop events left over from an earlier test's window are not this test's.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  platform::seams::ResetAll();
  platform::ui::seams::ResetAll();
  // A default set of processes; a test that needs other names installs its own over it.
  fake::Install({{100, "alpha"}, {200, "bravo"}, {300, "charlie"}});
}

void DialogTest::TearDown() {
  platform::ui::seams::ResetAll();
  platform::seams::ResetAll();
}

}  // namespace harness
