// The refresh cycle starts on the first application activation and only then.
#include <QApplicationStateChangeEvent>
#include <QCoreApplication>
#include <QTest>

#include "platform/qt/window_access.h"
#include "tests/ui/dialog_harness.h"

namespace {

using harness::DialogTest;
using harness::ProbeDlg;

struct ColumnSpec {
  const char* heading;
  int width;
};

// In display order: the position here is the column index the test asks the list for.
const ColumnSpec kColumns[] = {{"Process", 90},         {"Protocol", 60},    {"Local Address", 90}, {"Local Port", 80},
                               {"Remote Address", 100}, {"Remote Port", 80}, {"Status", 80}};

int ColumnCount(HWND dialog) { return platform::ui::ListOf(harness::List(dialog))->Model()->ColumnCount(); }

int ActivationsSeen(const ProbeDlg& dlg) {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const auto& s : dlg.seen) n += s.message == WM_ACTIVATEAPP;
  return n;
}

class RefreshStartTest : public DialogTest {};

TEST_F(RefreshStartTest, FirstActivationEvenDeactivatingCreatesColumnsTimerAndOneTick) {
  fake::SetTcp({{5, "10.0.0.1", 40000, "10.0.0.2", 443, 100}});
  ProbeDlg dlg;
  // Each starting value differs from the one expected at the end, so the test fails if onInit
  // never runs.
  int columnsBefore = -1, columnsAfter = -1, ticksAfter = -1, timerBefore = 0, timerAfter = 0;
  dlg.onInit = [&](ProbeDlg& d) {
    columnsBefore = ColumnCount(d.m_hWnd);
    timerBefore = platform::ui::TimerPeriod(d.m_hWnd, CvantorDlg::REFRESH_TIMER_ID);
    // The desktop may deactivate before it ever activates.
    SendMessageA(d.m_hWnd, WM_ACTIVATEAPP, FALSE, 0);
    columnsAfter = ColumnCount(d.m_hWnd);
    // The message is handled before SendMessageA returns, so a count of one here means the first
    // tick ran inside the activation itself and did not wait for the timer.
    ticksAfter = fake::calls.tcpRequests;
    timerAfter = platform::ui::TimerPeriod(d.m_hWnd, CvantorDlg::REFRESH_TIMER_ID);
  };

  harness::RunDialog(dlg, [&](HWND hwnd) {
    // Showing the dialog activated the application: nothing more happened.
    EXPECT_EQ(ActivationsSeen(dlg), 2);
    EXPECT_EQ(fake::calls.tcpRequests, 1);
    // Further changes in both directions must neither tick again nor add a second set of columns.
    for (BOOL active : {TRUE, FALSE, TRUE}) SendMessageA(hwnd, WM_ACTIVATEAPP, active, 0);
    EXPECT_EQ(fake::calls.tcpRequests, 1);
    EXPECT_EQ(ColumnCount(hwnd), 7);
    EXPECT_EQ(harness::ItemCount(hwnd), 1);

    HWND list = harness::List(hwnd);
    for (int i = 0; i < 7; ++i) {
      char heading[64] = {};
      LVCOLUMNA column{};
      // The mask names the fields the list fills in, and cchTextMax limits the heading to the
      // buffer.
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      column.pszText = heading;
      column.cchTextMax = sizeof heading;
      ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column)));
      EXPECT_STREQ(heading, kColumns[i].heading);
      EXPECT_EQ(column.cx, kColumns[i].width);
      EXPECT_EQ(column.fmt, LVCFMT_LEFT);
    }
  });

  EXPECT_EQ(columnsBefore, 0);
  // The expected period is -1 while no timer with this id is running.
  EXPECT_EQ(timerBefore, -1);
  EXPECT_EQ(columnsAfter, 7);
  EXPECT_EQ(ticksAfter, 1);
  EXPECT_EQ(timerAfter, static_cast<int>(CvantorDlg::REFRESH_PERIOD_MS));
}

TEST_F(RefreshStartTest, DesktopActivationChangesReachTheDialogEveryTime) {
  ProbeDlg dlg;
  harness::RunDialog(dlg, [&](HWND) {
    // Active comes twice in a row on purpose: three events must give only two messages.
    for (Qt::ApplicationState state : {Qt::ApplicationInactive, Qt::ApplicationActive, Qt::ApplicationActive}) {
      QApplicationStateChangeEvent change(state);
      // Delivered directly and at once, so the order does not depend on a desktop.
      QCoreApplication::sendEvent(qApp, &change);
    }
  });
  std::vector<WPARAM> flags;
  for (const auto& s : dlg.seen) {
    if (s.message == WM_ACTIVATEAPP) flags.push_back(s.wParam);
  }
  // Shown (active), then one message per change; a repeated state is no change.
  EXPECT_EQ(flags, (std::vector<WPARAM>{TRUE, FALSE, TRUE}));
  // The activation on showing made the only request; the later changes made none.
  EXPECT_EQ(fake::calls.tcpRequests, 1);
}

TEST_F(RefreshStartTest, TimerTicksArriveAsTimerMessages) {
  ProbeDlg dlg;
  harness::RunDialog(dlg, [&](HWND) {
    EXPECT_EQ(fake::calls.tcpRequests, 1);
    // Runs the event loop until the count reaches three or ten seconds pass. One request came from
    // the activation, so two more show that the timer repeats and does not fire just once.
    EXPECT_TRUE(QTest::qWaitFor([] { return fake::calls.tcpRequests >= 3; }, 10000));
  });
}

}  // namespace
