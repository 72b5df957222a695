// A process name is shown as plain text on one line, wherever the window
// shows it: markup in it is neither rendered nor acted on (an image source
// is never fetched), and control characters don't break a row.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemDelegate>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QTableView>
#include <cerrno>

#include "platform/qt/window_access.h"
#include "tests/ui/dialog_harness.h"

namespace {

using harness::DialogTest;

// A loopback listener that counts the connections it is offered.
class Listener {
 public:
  Listener() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 8) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      return;
    }
    m_port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (m_fd >= 0) close(m_fd);
  }
  uint16_t Port() const { return m_port; }
  int Accepted() {
    for (;;) {
      int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return m_accepted;
      close(fd);
      ++m_accepted;
    }
  }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
  int m_accepted = 0;
};

QTableView* View(HWND dialog) { return platform::ui::ListOf(harness::List(dialog))->View(); }

// The view as painted, and where a cell lies in that picture.
struct Painted {
  QImage image;
  QTableView* view;
  QRect Cell(int row, int column) const {
    QRect rect = view->visualRect(view->model()->index(row, column));
    return rect.translated(view->viewport()->mapTo(view, QPoint(0, 0)));
  }
};

Painted Paint(HWND dialog) {
  QTableView* view = View(dialog);
  view->viewport()->update();
  QCoreApplication::processEvents();
  return Painted{view->grab().toImage(), view};
}

// Columns of a cell, away from its edges, that hold any pixel far from the
// view's background: how wide the drawn text is.
int InkWidth(const Painted& p, const QRect& cell) {
  const QColor base = p.view->palette().color(QPalette::Base);
  int columns = 0;
  for (int x = cell.left() + 1; x < cell.right(); ++x) {
    for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y) {
      QColor c = p.image.pixelColor(x, y);
      if (std::abs(c.lightness() - base.lightness()) > 80) {
        ++columns;
        break;
      }
    }
  }
  return columns;
}

// One loopback UDP row for each name, owned by pids from firstPid on.
void InstallUdpOwners(const std::vector<std::string>& names, DWORD firstPid) {
  std::vector<fake::Process> processes;
  std::vector<fake::UdpEntry> udp;
  for (size_t i = 0; i < names.size(); ++i) {
    processes.push_back({static_cast<DWORD>(firstPid + i), names[i]});
    udp.push_back({"127.0.0.1", static_cast<uint16_t>(5000 + i), static_cast<DWORD>(firstPid + i)});
  }
  fake::Install(processes);
  fake::SetUdp(udp);
}

class DisplaySafetyTest : public DialogTest {};

TEST_F(DisplaySafetyTest, MarkupInANameIsShownLiterallyAndFetchesNothing) {
  Listener listener;
  ASSERT_NE(listener.Port(), 0) << "no loopback listener";
  const std::string image = "<img src=\"http://127.0.0.1:" + std::to_string(listener.Port()) + "/x\">";
  const std::string link = "<a href=\"http://127.0.0.1:" + std::to_string(listener.Port()) + "/y\">link</a>";
  // Row 0 is a plain name, so that no focus frame crosses the rows measured.
  const std::vector<std::string> names = {"first", "bold", "<b>bold</b>", image, link};
  InstallUdpOwners(names, 500);

  CvantorDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    ASSERT_EQ(harness::ItemCount(hwnd), static_cast<int>(names.size()));
    QTableView* view = View(hwnd);
    view->resizeColumnToContents(0);
    Painted painted = Paint(hwnd);
    for (size_t row = 0; row < names.size(); ++row) {
      EXPECT_EQ(harness::ShownCell(hwnd, static_cast<int>(row), 0), QString::fromStdString(names[row]));
      QModelIndex index = view->model()->index(static_cast<int>(row), 0);
      for (int role : {Qt::ToolTipRole, Qt::WhatsThisRole, Qt::StatusTipRole}) {
        EXPECT_FALSE(index.data(role).isValid()) << "role " << role << " of row " << row;
      }
      // A tooltip request over the cell shows no tooltip (one would render
      // rich text).
      QRect cell = view->visualRect(index);
      QHelpEvent help(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
      QCoreApplication::sendEvent(view->viewport(), &help);
      EXPECT_TRUE(QToolTip::text().isEmpty()) << "tooltip over row " << row;
    }

    // Drawn as text: the literal markup is far wider than the word it
    // would otherwise render, and the image is drawn as its source text.
    const int word = InkWidth(painted, painted.Cell(1, 0));
    ASSERT_GT(word, 5) << "nothing drawn: no fonts on the offscreen platform?";
    EXPECT_GT(InkWidth(painted, painted.Cell(2, 0)), 2 * word) << "<b>bold</b> drawn as markup";
    EXPECT_GT(InkWidth(painted, painted.Cell(3, 0)), 4 * word) << "<img> drawn as markup";
    EXPECT_GT(InkWidth(painted, painted.Cell(4, 0)), 3 * word) << "<a> drawn as markup";

    // Clicking the name and leaving the window time to act on it reaches
    // no listener.
    QRect linkCell = view->visualRect(view->model()->index(4, 0));
    SendMessageA(harness::List(hwnd), WM_LBUTTONDOWN, 0, MAKELPARAM(linkCell.center().x(), linkCell.center().y()));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 500) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      usleep(10000);
    }
    EXPECT_EQ(listener.Accepted(), 0) << "a name made the window open a connection";
  });
}

TEST_F(DisplaySafetyTest, ControlCharactersKeepEveryRowOneLine) {
  const std::vector<std::string> names = {
      "plain",           "line\nbreak",       "cr\rlf\r\n",        "tab\tstop", "esc\x1b[2Jclear",
      "nel\xc2\x85next", "ls\xe2\x80\xa8sep", "ps\xe2\x80\xa9sep", "\n\n\n\n",  "vt\vff\f",
  };
  std::vector<fake::Process> processes;
  std::vector<fake::TcpEntry> tcp;
  for (size_t i = 0; i < names.size(); ++i) {
    processes.push_back({static_cast<DWORD>(700 + i), names[i]});
    tcp.push_back({2, "127.0.0.1", static_cast<uint16_t>(6000 + i), "0.0.0.0", 0, static_cast<DWORD>(700 + i)});
  }
  fake::Install(processes);
  fake::SetTcp(tcp);

  CvantorDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    ASSERT_EQ(harness::ItemCount(hwnd), static_cast<int>(names.size()));
    QTableView* view = View(hwnd);
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.font = view->font();
    const QModelIndex plain = view->model()->index(0, 0);
    const int lineHeight = view->itemDelegate()->sizeHint(option, plain).height();
    const int rowHeight = view->visualRect(plain).height();
    for (size_t row = 0; row < names.size(); ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      const QModelIndex index = view->model()->index(static_cast<int>(row), 0);
      // Stored exactly, shown on one line.
      EXPECT_EQ(harness::StoredRows(hwnd)[row][0], names[row]);
      const QString shown = index.data(Qt::DisplayRole).toString();
      for (QChar c : shown) {
        EXPECT_FALSE(c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                     c == QChar::ParagraphSeparator)
            << "U+" << std::hex << c.unicode();
      }
      EXPECT_EQ(view->itemDelegate()->sizeHint(option, index).height(), lineHeight);
      EXPECT_EQ(view->visualRect(index).height(), rowHeight);
      // The row's other cells are where they belong.
      EXPECT_EQ(harness::ShownCell(hwnd, static_cast<int>(row), 1), QStringLiteral("TCP"));
      EXPECT_EQ(harness::ShownCell(hwnd, static_cast<int>(row), 3), QString::number(6000 + row));
    }
  });
}

// A name that reorders or hides part of itself is drawn as something other
// than the name it imitates: a right-to-left override, a zero-width space or
// a byte order mark, each applied, would draw "sshd" exactly.
TEST_F(DisplaySafetyTest, BidiAndZeroWidthCharactersDoNotPassForAnotherName) {
  const std::vector<std::string> names = {"first",
                                          "sshd",
                                          "\xe2\x80\xae"
                                          "dhss",
                                          "ss\xe2\x80\x8bhd",
                                          "\xef\xbb\xbfsshd",
                                          "\xe2\x81\xa6sshd\xe2\x81\xa9"};
  InstallUdpOwners(names, 900);

  CvantorDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    ASSERT_EQ(harness::ItemCount(hwnd), static_cast<int>(names.size()));
    Painted painted = Paint(hwnd);
    const QImage sshd = painted.image.copy(painted.Cell(1, 0));
    ASSERT_GT(InkWidth(painted, painted.Cell(1, 0)), 5) << "nothing drawn: no fonts on the offscreen platform?";
    for (size_t row = 2; row < names.size(); ++row) {
      EXPECT_EQ(harness::StoredRows(hwnd)[row][0], names[row]) << row;
      EXPECT_NE(painted.image.copy(painted.Cell(static_cast<int>(row), 0)), sshd) << "row " << row << " drawn as sshd";
    }
  });
}

}  // namespace
