// Running the real main dialog headless and reading what its list shows.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_system.h"
#include "tests/ui/model_watch.h"
#include "ui/vantor_dlg.h"

namespace harness {

struct DialogRun {
  INT_PTR result = 0;
  // The dialog was still open one turn of its loop after the body ran (the
  // run then closed it with IDCANCEL).
  bool stillOpen = false;
};

// Runs dialog.DoModal(); body runs inside the modal loop once the dialog is
// shown and active.
DialogRun RunDialog(CDialog& dialog, const std::function<void(HWND)>& body);

HWND List(HWND dialog);
int ItemCount(HWND dialog);
// The stored texts of every item, seven cells each.
std::vector<std::vector<std::string>> StoredRows(HWND dialog);
// What the view shows in one cell.
QString ShownCell(HWND dialog, int item, int column);
// One refresh tick, as the timer delivers it.
void Tick(HWND dialog);
// Qt's model tester on the dialog's list from now on.
std::unique_ptr<ModelWatch> WatchList(HWND dialog);

// The dialog with a window into what it receives.
class ProbeDlg : public CvantorDlg {
 public:
  struct Seen {
    UINT message;
    WPARAM wParam;
    UINT code;  // notification code of WM_NOTIFY
    LRESULT result;
  };

  std::function<void(ProbeDlg&)> onInit;  // after CvantorDlg::OnInitDialog
  std::vector<Seen> seen;                 // WM_ACTIVATEAPP and WM_NOTIFY
  // The list's model under Qt's tester, from before the columns go in.
  std::unique_ptr<ModelWatch> listWatch;
  HICON Icon() const { return m_hIcon; }

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Collects the addresses the desktop is asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  std::vector<std::string> urls;

 public slots:
  void open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

// Fresh seams and fake tables for every test.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace harness
