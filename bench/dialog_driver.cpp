/*
 * Opens the real dialog and runs the caller's work from a timer callback inside its modal loop, so
 * ticks reach the window as they do in normal use. A tick is sent synchronously, then Qt's events
 * are pumped to give the list's deferred work its turn. Callback, ticks and pumped events share
 * one thread, which lets a per-thread CPU clock cover them.
 */
#include "bench/dialog_driver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "bench/measure.h"
#include "platform/qt/window_access.h"
#include "ui/vantor_dlg.h"

namespace bench {
namespace {

// Long enough for the window system's update request (a few ms on the
// offscreen platform) and the paint it brings.
constexpr int kSettleMs = 40;
constexpr int64_t kActivationTimeoutNs = 10'000'000'000;

void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

platform::ui::ListModel* Model(HWND dialog) {
  platform::ui::ListWindow* list = platform::ui::ListOf(GetDlgItem(dialog, IDC_CONNECTIONS));
  return list != nullptr ? list->Model() : nullptr;
}

}  // namespace

void RunDialog(const std::function<void(HWND)>& body) {
  CvantorDlg dialog;
  // Queued before DoModal, this fires once an event loop runs; the captured references hold
  // because dialog and body both outlive the DoModal call.
  QTimer::singleShot(0, [&dialog, &body] {
    HWND hwnd = dialog.m_hWnd;
    // The refresh cycle starts with the application's activation.
    const int64_t deadline = MonotonicNs() + kActivationTimeoutNs;
    // Columns in the list are the sign that activation has taken effect; until then the model may
    // still be null, so it is looked up again on each pass.
    while ((Model(hwnd) == nullptr || Model(hwnd)->ColumnCount() == 0) && MonotonicNs() < deadline) {
      RunEventsFor(10);
    }
    if (Model(hwnd) == nullptr || Model(hwnd)->ColumnCount() == 0) {
      std::fprintf(stderr, "bench: the dialog was not activated; activating it directly\n");
      SendMessageA(hwnd, WM_ACTIVATEAPP, TRUE, 0);
    }
    KillTimer(hwnd, CvantorDlg::REFRESH_TIMER_ID);
    RunEventsFor(kSettleMs);
    body(hwnd);
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  });
  dialog.DoModal();
}

int64_t TimedTick(HWND dialog, int64_t* heldNs) {
  const int64_t start = ThreadCpuNs();
  const int64_t wallStart = MonotonicNs();
  SendMessageA(dialog, WM_TIMER, CvantorDlg::REFRESH_TIMER_ID, 0);
  QCoreApplication::processEvents();
  // Read before the settling wait, which would otherwise add its 40 ms to the held time.
  if (heldNs != nullptr) *heldNs = MonotonicNs() - wallStart;
  RunEventsFor(kSettleMs);
  return ThreadCpuNs() - start;
}

int64_t QuickTick(HWND dialog) {
  const int64_t start = ThreadCpuNs();
  SendMessageA(dialog, WM_TIMER, CvantorDlg::REFRESH_TIMER_ID, 0);
  QCoreApplication::processEvents();
  return ThreadCpuNs() - start;
}

int ListRows(HWND dialog) {
  return static_cast<int>(SendMessageA(GetDlgItem(dialog, IDC_CONNECTIONS), LVM_GETITEMCOUNT, 0, 0));
}

}  // namespace bench
