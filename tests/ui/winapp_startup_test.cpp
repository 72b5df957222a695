// The layer's start-up sequence around the application object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx/afxwin.h"

namespace {

// Stands in for a main window: it notes the call to DestroyWindow and has no real window to
// destroy.
class LeftWindow : public CWnd {
 public:
  BOOL DestroyWindow() override {
    destroyed = true;
    return TRUE;
  }
  bool destroyed = false;
};

// Logs the order in which the start-up code calls the overrides. Run calls ExitInstance itself, so
// a successful start reaches it through Run, and a failed one must reach it without Run.
class RecordingApp : public CWinApp {
 public:
  explicit RecordingApp(LPCSTR name = NULL) : CWinApp(name) {}

  BOOL InitInstance() override {
    calls.push_back("InitInstance");
    // The window is a member of the application object, so the pointer stays valid for as long as
    // the application does.
    if (leaveMainWindow) m_pMainWnd = &window;
    return initResult;
  }
  int Run() override {
    calls.push_back("Run");
    return ExitInstance();
  }
  int ExitInstance() override {
    calls.push_back("ExitInstance");
    return 7;
  }

  BOOL initResult = FALSE;
  bool leaveMainWindow = false;
  LeftWindow window;
  std::vector<std::string> calls;
};

TEST(StartupTest, InitInstanceDecidesWhetherRunFollows) {
  struct StartCase {
    BOOL init;
    bool leaveMainWindow;
    std::vector<std::string> calls;
  };
  const StartCase cases[] = {
      {FALSE, false, {"InitInstance", "ExitInstance"}},
      {FALSE, true, {"InitInstance", "ExitInstance"}},
      {TRUE, false, {"InitInstance", "Run", "ExitInstance"}},
  };
  for (const StartCase& c : cases) {
    // A new object for each case: constructing it makes it the current application, and its end
    // must clear that again, as the check after the loop confirms.
    RecordingApp app;
    app.initResult = c.init;
    app.leaveMainWindow = c.leaveMainWindow;
    ASSERT_EQ(AfxGetApp(), &app);
    // 7 is what ExitInstance returns, and it must come back on both paths.
    EXPECT_EQ(AfxWinMain("/opt/kelvo/bin/portlens"), 7);
    EXPECT_EQ(app.calls, c.calls);
    // A main window still named when InitInstance fails is destroyed.
    EXPECT_EQ(app.window.destroyed, !c.init && c.leaveMainWindow);
  }
  EXPECT_EQ(AfxGetApp(), nullptr);
}

TEST(StartupTest, ApplicationNameDefaultsToTheProgramsFileName) {
  {
    // The inner scope ends this application before the next one is constructed.
    RecordingApp unnamed;
    AfxWinMain("/opt/kelvo/bin/portlens");
    EXPECT_STREQ(unnamed.m_pszAppName, "portlens");
  }
  RecordingApp named("Kelvo PortLens");
  AfxWinMain("/opt/kelvo/bin/portlens");
  EXPECT_STREQ(named.m_pszAppName, "Kelvo PortLens");
}

}  // namespace
