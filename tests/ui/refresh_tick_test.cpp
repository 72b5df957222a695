// Each tick writes UDP rows then TCP rows into the list in place, appends and
// deletes only at the end, and leaves selection and scrolling by position.
#include <QSignalSpy>

#include "platform/qt/window_access.h"
#include "tests/ui/dialog_harness.h"

namespace {

using harness::DialogTest;
using harness::ProbeDlg;
using Rows = std::vector<std::vector<std::string>>;

struct Snapshot {
  std::vector<fakes::UdpEntry> udp;
  std::vector<fakes::TcpEntry> tcp;
};

Rows Expected(const Snapshot& s) {
  Rows rows;
  for (const auto& e : s.udp) rows.push_back(fakes::ExpectedRow(e));
  for (const auto& e : s.tcp) rows.push_back(fakes::ExpectedRow(e));
  return rows;
}

void Serve(const Snapshot& s) {
  fakes::SetUdp(s.udp);
  fakes::SetTcp(s.tcp);
}

const fakes::UdpEntry kDns{"0.0.0.0", 53, 100};
const fakes::UdpEntry kNtp{"127.0.0.1", 123, 200};
const fakes::UdpEntry kMdns{"224.0.0.251", 5353, 300};
const fakes::TcpEntry kSsh{2, "0.0.0.0", 22, "0.0.0.0", 0, 100};
const fakes::TcpEntry kWeb{5, "10.0.0.5", 51000, "93.184.216.34", 443, 200};
const fakes::TcpEntry kMail{11, "10.0.0.5", 51002, "10.0.0.9", 25, 999};

struct TickCase {
  const char* name;
  Snapshot first;  // served for the activation's tick
  Snapshot next;   // served for the timer tick after it
};

class RefreshTickTest : public DialogTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(RefreshTickTest, ListShowsUdpRowsThenTcpRowsAfterEachTick) {
  const TickCase& c = GetParam();
  Serve(c.first);
  ProbeDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    EXPECT_EQ(harness::StoredRows(hwnd), Expected(c.first));

    platform::ui::ListModel* model = platform::ui::ListOf(harness::List(hwnd))->Model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    Serve(c.next);
    harness::Tick(hwnd);

    EXPECT_EQ(harness::StoredRows(hwnd), Expected(c.next));
    int before = static_cast<int>(c.first.udp.size() + c.first.tcp.size());
    int after = static_cast<int>(c.next.udp.size() + c.next.tcp.size());
    EXPECT_EQ(inserted.count(), std::max(0, after - before));
    EXPECT_EQ(removed.count(), std::max(0, before - after));
    EXPECT_EQ(model->ColumnCount(), 7);
  });
  EXPECT_EQ(fakes::TcpRequests(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, RefreshTickTest,
    ::testing::Values(TickCase{"GrowsFromNothing", {}, {{kDns, kNtp}, {kSsh, kWeb, kMail}}},
                      TickCase{"SameCounts", {{kDns, kNtp}, {kSsh, kWeb}}, {{kNtp, kMdns}, {kWeb, kMail}}},
                      TickCase{"TotalGrows", {{kDns}, {kSsh}}, {{kDns, kNtp}, {kSsh, kWeb, kMail}}},
                      TickCase{"TotalShrinks", {{kDns, kNtp}, {kSsh, kWeb, kMail}}, {{kMdns}, {kWeb}}},
                      TickCase{"BothTablesEmpty", {{kDns, kNtp}, {kSsh, kWeb}}, {}},
                      TickCase{"UdpCountChangesTcpRowsMove", {{kDns}, {kSsh, kWeb}}, {{kDns, kNtp, kMdns}, {kSsh, kWeb}}}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

class ListPositionTest : public DialogTest {};

TEST_F(ListPositionTest, SelectionAndScrollStayWithPositionsAcrossTicks) {
  std::vector<fakes::UdpEntry> many;
  for (uint16_t port = 1000; port < 1200; ++port) many.push_back({"127.0.0.1", port, 100});
  fakes::SetUdp(many);
  ProbeDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    HWND list = harness::List(hwnd);
    LVITEMA select{};
    select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, 150, reinterpret_cast<LPARAM>(&select));
    SendMessageA(list, LVM_ENSUREVISIBLE, 150, FALSE);
    int top = static_cast<int>(SendMessageA(list, LVM_GETTOPINDEX, 0, 0));
    ASSERT_GT(top, 0);

    // One more UDP row in front: every row moves down by one.
    many.insert(many.begin(), fakes::UdpEntry{"0.0.0.0", 9, 200});
    fakes::SetUdp(many);
    harness::Tick(hwnd);

    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 150);
    EXPECT_EQ(SendMessageA(list, LVM_GETTOPINDEX, 0, 0), top);
    EXPECT_EQ(harness::StoredRows(hwnd)[150], fakes::ExpectedRow(many[150]));
  });
  // Selecting reported the change to the dialog at once, which answered 0.
  bool notified = false;
  for (const auto& s : dlg.seen) {
    if (s.message == WM_NOTIFY && s.code == LVN_ITEMCHANGED) {
      notified = true;
      EXPECT_EQ(s.wParam, static_cast<WPARAM>(IDC_CONNECTIONS));
      EXPECT_EQ(s.result, 0);
    }
  }
  EXPECT_TRUE(notified);
}

TEST_F(ListPositionTest, OnlyChangedCellsAreReportedOnceControlReturns) {
  fakes::SetUdp({kDns, kNtp});
  fakes::SetTcp({kSsh});
  ProbeDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    platform::ui::ListModel* model = platform::ui::ListOf(harness::List(hwnd))->Model();
    QCoreApplication::processEvents();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    harness::Tick(hwnd);  // the same rows again
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);

    fakes::SetUdp({kDns, fakes::UdpEntry{"127.0.0.1", 124, 200}});
    harness::Tick(hwnd);
    EXPECT_EQ(changed.count(), 0);  // gathered until control returns
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 1);
    auto topLeft = changed[0][0].value<QModelIndex>();
    auto bottomRight = changed[0][1].value<QModelIndex>();
    EXPECT_EQ(std::make_pair(topLeft.row(), topLeft.column()), std::make_pair(1, 3));
    EXPECT_EQ(std::make_pair(bottomRight.row(), bottomRight.column()), std::make_pair(1, 3));
  });
}

}  // namespace
