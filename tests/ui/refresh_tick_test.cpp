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
  std::vector<fake::UdpEntry> udp;
  std::vector<fake::TcpEntry> tcp;
};

Rows Expected(const Snapshot& s) {
  Rows rows;
  for (const auto& e : s.udp) rows.push_back(fake::ExpectedRow(e));
  for (const auto& e : s.tcp) rows.push_back(fake::ExpectedRow(e));
  return rows;
}

void Serve(const Snapshot& s) {
  fake::SetUdp(s.udp);
  fake::SetTcp(s.tcp);
}

const fake::UdpEntry kDns{"0.0.0.0", 53, 100};
const fake::UdpEntry kNtp{"127.0.0.1", 123, 200};
const fake::UdpEntry kMdns{"224.0.0.251", 5353, 300};
const fake::TcpEntry kSsh{2, "0.0.0.0", 22, "0.0.0.0", 0, 100};
const fake::TcpEntry kWeb{5, "10.0.0.5", 51000, "93.184.216.34", 443, 200};
const fake::TcpEntry kMail{11, "10.0.0.5", 51002, "10.0.0.9", 25, 999};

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
    // Rows deleted from the end reach the view together, once the tick is
    // over, as one removal; a focused row goes by itself.
    QCoreApplication::processEvents();
    int removedRows = 0;
    for (const QList<QVariant>& args : removed) removedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
    EXPECT_EQ(removedRows, std::max(0, before - after));
    EXPECT_LE(removed.count(), before > after ? 2 : 0);
    EXPECT_EQ(model->rowCount(), after);
    EXPECT_EQ(model->ColumnCount(), 7);
  });
  EXPECT_EQ(fake::calls.tcpRequests, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, RefreshTickTest,
    ::testing::Values(TickCase{"GrowsFromNothing", {}, {{kDns, kNtp}, {kSsh, kWeb, kMail}}},
                      TickCase{"SameCounts", {{kDns, kNtp}, {kSsh, kWeb}}, {{kNtp, kMdns}, {kWeb, kMail}}},
                      TickCase{"TotalGrows", {{kDns}, {kSsh}}, {{kDns, kNtp}, {kSsh, kWeb, kMail}}},
                      TickCase{"TotalShrinks", {{kDns, kNtp}, {kSsh, kWeb, kMail}}, {{kMdns}, {kWeb}}},
                      TickCase{"BothTablesEmpty", {{kDns, kNtp}, {kSsh, kWeb}}, {}},
                      TickCase{
                          "UdpCountChangesTcpRowsMove", {{kDns}, {kSsh, kWeb}}, {{kDns, kNtp, kMdns}, {kSsh, kWeb}}}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

class ListPositionTest : public DialogTest {};

TEST_F(ListPositionTest, SelectionAndScrollStayWithPositionsAcrossTicks) {
  std::vector<fake::UdpEntry> many;
  for (uint16_t port = 1000; port < 1200; ++port) many.push_back({"127.0.0.1", port, 100});
  fake::SetUdp(many);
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
    many.insert(many.begin(), fake::UdpEntry{"0.0.0.0", 9, 200});
    fake::SetUdp(many);
    harness::Tick(hwnd);

    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 150);
    EXPECT_EQ(SendMessageA(list, LVM_GETTOPINDEX, 0, 0), top);
    EXPECT_EQ(harness::StoredRows(hwnd)[150], fake::ExpectedRow(many[150]));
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
  fake::SetUdp({kDns, kNtp});
  fake::SetTcp({kSsh});
  ProbeDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    platform::ui::ListModel* model = platform::ui::ListOf(harness::List(hwnd))->Model();
    QCoreApplication::processEvents();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    harness::Tick(hwnd);  // the same rows again
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);

    fake::SetUdp({kDns, fake::UdpEntry{"127.0.0.1", 124, 200}});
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

namespace {

// A model that announces one new row and adds two: what a view would be
// misled by, and what the watch must report.
class MiscountingModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows; }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    return index.isValid() && role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
  }
  void AddTwoAnnounceOne() {
    beginInsertRows(QModelIndex(), m_rows, m_rows);
    m_rows += 2;
    endInsertRows();
  }

 private:
  int m_rows = 0;
};

TEST(ModelWatchTest, ReportsAModelThatMiscountsItsInsertions) {
  MiscountingModel model;
  harness::ModelWatch watch(&model);
  EXPECT_TRUE(watch.TakeFaults().empty());
  model.AddTwoAnnounceOne();
  EXPECT_FALSE(watch.TakeFaults().empty());
}

// The list's model edited directly in every way the list control edits it,
// in the orders a tick can produce, under the tester throughout.
TEST(ListModelTest, EveryKindOfEditKeepsTheModelRules) {
  platform::ui::ListModel model(nullptr);
  harness::ModelWatch watch(&model);
  EXPECT_EQ(model.InsertColumn(0, "Process", LVCFMT_LEFT, 0), 0);
  EXPECT_EQ(model.InsertColumn(1, "Port", LVCFMT_RIGHT, 3), 1);
  EXPECT_EQ(model.InsertItem(0, "alpha"), 0);
  EXPECT_EQ(model.InsertItem(9, "bravo"), 1);  // clamped to the end
  EXPECT_EQ(model.InsertItem(0, "charlie"), 0);
  EXPECT_TRUE(model.SetItemText(2, 3, "53"));
  EXPECT_TRUE(model.SetItemText(0, 3, "80"));
  model.FlushChanges();
  // A column in front of the others while items are there.
  EXPECT_EQ(model.InsertColumn(0, "Protocol", LVCFMT_CENTER, 1), 0);
  EXPECT_TRUE(model.SetItemText(1, 1, "UDP"));
  // A change noted on an item that is deleted before it is reported.
  EXPECT_TRUE(model.SetItemText(2, 0, "delta"));
  EXPECT_TRUE(model.DeleteItem(2));
  model.FlushChanges();
  EXPECT_FALSE(model.DeleteItem(2));
  EXPECT_TRUE(model.SetItemText(1, 0, "echo"));
  // Every item gone, the changed one last, as a shrinking tick deletes them.
  EXPECT_TRUE(model.DeleteItem(0));
  EXPECT_TRUE(model.DeleteItem(0));
  EXPECT_FALSE(model.DeleteItem(0));
  model.FlushChanges();
  EXPECT_EQ(model.InsertItem(0, "foxtrot"), 0);
  QCoreApplication::processEvents();  // the posted report of the changes
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.index(0, 1).data().toString(), QString("foxtrot"));
  EXPECT_EQ(watch.TakeFaults(), std::vector<std::string>{});
}

// Deletions from the end kept back for the view: the items go at once for
// every caller, the view hears of them as one removal before anything else
// changes its rows, under the tester throughout.
TEST(ListModelTest, DeletionsFromTheEndReachTheViewAsOne) {
  platform::ui::ListModel model(nullptr);
  harness::ModelWatch watch(&model);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  EXPECT_EQ(model.InsertColumn(0, "Process", LVCFMT_LEFT, 0), 0);
  for (const char* text : {"alpha", "bravo", "charlie", "delta"}) model.InsertItem(9, text);

  EXPECT_TRUE(model.DeleteLastItemLater());
  EXPECT_TRUE(model.DeleteLastItemLater());
  EXPECT_EQ(model.ItemCount(), 2);
  EXPECT_FALSE(model.SetItemText(2, 0, "gone")) << "a deleted item takes no text";
  std::string_view text;
  EXPECT_FALSE(model.ItemText(3, 0, &text));
  EXPECT_EQ(model.rowCount(), 4) << "the view hears of it later";
  EXPECT_EQ(model.index(3, 0).data().toString(), QString("delta")) << "still shown as it was";
  EXPECT_EQ(removed.count(), 0);

  // An insertion reaches the view after the removal, at the items' end.
  EXPECT_EQ(model.InsertItem(9, "echo"), 2);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.at(0).at(1).toInt(), 2);
  EXPECT_EQ(removed.at(0).at(2).toInt(), 3);
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.index(2, 0).data().toString(), QString("echo"));

  // Kept back again, then told when the event loop turns.
  EXPECT_TRUE(model.DeleteLastItemLater());
  EXPECT_TRUE(model.SetItemText(0, 0, "foxtrot"));
  QCoreApplication::processEvents();
  EXPECT_EQ(removed.count(), 2);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(0, 0).data().toString(), QString("foxtrot"));

  // A deletion in the middle tells the view of those kept back first.
  EXPECT_TRUE(model.DeleteLastItemLater());
  EXPECT_TRUE(model.DeleteItem(0));
  EXPECT_EQ(removed.count(), 4);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.DeleteLastItemLater()) << "no item left";
  EXPECT_EQ(watch.TakeFaults(), std::vector<std::string>{});
}

}  // namespace
