// Every way a snapshot or a process name can fail, injected through the
// layer's seams, with the text or the empty table each must give and proof
// that whatever was acquired on the way was released. Each case runs three
// times, each on a freshly broken layer: GetProcessName alone, both endpoint
// tables refreshed twice, and the real dialog's first tick.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/iphlpapi/iphlpapi.h"
#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"
#include "platform/toolhelp/tlhelp32.h"
#include "process/process_names.h"
#include "snapshot/tcp_table.h"
#include "snapshot/udp_class.h"
#include "fake_system.h"
#include "tests/linux/process_fixture.h"
#include "tests/ui/dialog_harness.h"

namespace {

using platform::Accounting;
using platform::CurrentAccounting;
using platform::seams::SetExport;

// Entries served by the fake IP helper, all owned by one process.
constexpr size_t kTcpEntries = 2;
constexpr size_t kUdpEntries = 1;
constexpr int kRefreshes = 2;

constexpr DWORD kNotSupported = 50;

template <typename Fn>
FARPROC Export(Fn fn) {
  return reinterpret_cast<FARPROC>(fn);
}

// The process-status lookup meets a process that exits after its executable
// was looked at this many times: 1 fails the open, 2 the module query, 3 the
// name query.
void ExitAfterExeReads(int reads) {
  platform::seams::SetKernelReader(
      std::make_shared<proctest::ExitingProcessReader>(proctest::TreeReader("proc-names"), 120, reads));
}

struct FailureCase {
  const char* name;
  DWORD major;  // 5: tool-help snapshot, 4: process-status library
  DWORD owner;  // pid that owns every entry (fixture tree proc-names)
  std::function<void()> breakIt;
  const char* lookup;  // what GetProcessName(owner) gives
  bool tcpRows;        // the TCP table has its rows, all named lookup
  bool udpRows;
  bool tcpAsked;  // the TCP request is reached on every refresh
  bool udpAsked;
  bool freeLibraryFails = false;
};

// Test names show the case's name, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const char kError[] = "error ";
const char kUnknown[] = "Unknown";
const char kUnknownPsapi[] = "unknown ";

const FailureCase kCases[] = {
    // Nothing broken: the yardstick for the rest.
    {"Healthy", 5, 1, [] {}, "systemd", true, true, true, true},
    {"HealthyProcessStatus", 4, 1, [] {}, "systemd", true, true, true, true},

    // The IP helper library and its requests.
    {"WindowsDirectoryUnreadable", 5, 1, [] { platform::seams::SetWindowsDirectory(nullptr); }, kError, false, false,
     false, false},
    {"IpHelperNotLoadable", 5, 1, [] { platform::seams::RemoveModule("iphlpapi.dll"); }, "systemd", false, false, false,
     false},
    {"TcpEntryPointMissing", 5, 1, [] { SetExport("iphlpapi.dll", "AllocateAndGetTcpExTableFromStack", nullptr); },
     "systemd", false, true, false, true},
    {"UdpEntryPointMissing", 5, 1, [] { SetExport("iphlpapi.dll", "AllocateAndGetUdpExTableFromStack", nullptr); },
     "systemd", true, false, true, false},
    {"TcpRequestFails", 5, 1, [] { fake::tcpResult = kNotSupported; }, "systemd", false, true, true, true},
    {"TcpRequestHandsOutNoTable", 5, 1, [] { fake::tcpWithoutTable = true; }, "systemd", false, true, true, true},
    {"UdpRequestFails", 5, 1, [] { fake::udpResult = kNotSupported; }, "systemd", true, false, true, true},
    {"UdpRequestHandsOutNoTable", 5, 1, [] { fake::udpWithoutTable = true; }, "systemd", true, false, true, true},
    // Ignored: the UDP rows stand and the table is freed; every reference
    // whose release failed stays held.
    {"FreeLibraryFails", 5, 1, [] { platform::seams::SetFreeLibraryFails(true); }, "systemd", true, true, true, true,
     true},

    // Tool-help names.
    {"KernelLibraryNotLoadable", 5, 1, [] { platform::seams::RemoveModule("kernel32.dll"); }, kError, true, true, true,
     true},
    {"CreateToolhelp32SnapshotMissing", 5, 1, [] { SetExport("kernel32.dll", "CreateToolhelp32Snapshot", nullptr); },
     kError, true, true, true, true},
    {"Process32FirstMissing", 5, 1, [] { SetExport("kernel32.dll", "Process32First", nullptr); }, kError, true, true,
     true, true},
    {"Process32NextMissing", 5, 1, [] { SetExport("kernel32.dll", "Process32Next", nullptr); }, kError, true, true,
     true, true},
    {"SnapshotFails", 5, 1,
     [] { SetExport("kernel32.dll", "CreateToolhelp32Snapshot", Export(&fake::FailingSnapshot)); }, kError, true, true,
     true, true},
    {"FirstEntryFails", 5, 1, [] { SetExport("kernel32.dll", "Process32First", Export(&fake::FailingFirst)); }, kError,
     true, true, true, true},
    {"OwnerNotInSnapshot", 5, 999, [] {}, kUnknown, true, true, true, true},
    {"OwnerIsPidZero", 5, 0, [] {}, kUnknown, true, true, true, true},
    {"ProcessListUnreadable", 5, 1,
     [] { platform::seams::SetKernelReader(std::make_shared<platform::ProcKernelReader>("/nonexistent-proc")); },
     kError, true, true, true, true},

    // Process-status names.
    {"ProcessCannotBeOpened", 4, 999, [] {}, kUnknownPsapi, true, true, true, true},
    {"PidZeroCannotBeOpened", 4, 0, [] {}, kUnknownPsapi, true, true, true, true},
    {"OpenFails", 4, 120, [] { ExitAfterExeReads(1); }, kUnknownPsapi, true, true, true, true},
    {"ModuleQueryFails", 4, 120, [] { ExitAfterExeReads(2); }, kUnknownPsapi, true, true, true, true},
    {"NameQueryFails", 4, 120, [] { ExitAfterExeReads(3); }, kUnknownPsapi, true, true, true, true},
};

// The dialog, counting its timer ticks (its first tick is run directly by
// the activation, not by a timer message).
class TickCountingDlg : public CvantorDlg {
 public:
  int timerMessages = 0;

 protected:
  BOOL OnInitDialog() override {
    m_listWatch = harness::WatchList(m_hWnd);
    return CvantorDlg::OnInitDialog();
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER) ++timerMessages;
    return CvantorDlg::WindowProc(message, wParam, lParam);
  }

 private:
  std::unique_ptr<harness::ModelWatch> m_listWatch;
};

class FailurePathTest : public ::testing::TestWithParam<FailureCase> {
 protected:
  // A fresh layer on the fixture tree with the fake IP helper, then broken.
  void Break() {
    const FailureCase& c = GetParam();
    platform::seams::ResetAll();
    platform::seams::SetKernelReader(proctest::TreeReader("proc-names"));
    fake::InstallIpHelper();
    // 127.0.0.1:8080 <- 127.0.0.1:40000, established; UDP 127.0.0.1:53.
    fake::tcpEntries.assign(kTcpEntries, MIB_TCPROW_EX{5, 0x0100007F, 0x901F, 0x0100007F, 0x409C, c.owner});
    fake::udpEntries.assign(kUdpEntries, MIB_UDPROW_EX{0x0100007F, 0x3500, c.owner});
    platform::seams::SetMajorVersion(c.major);
    c.breakIt();
    m_baseline = CurrentAccounting();
  }

  // Everything released, except the references whose release failed.
  void ExpectReleased(long heldModuleRefs, const char* after) {
    Accounting expected = m_baseline;
    expected.moduleRefs += GetParam().freeLibraryFails ? heldModuleRefs : 0;
    EXPECT_EQ(CurrentAccounting(), expected)
        << "after " << after << ": heap blocks " << CurrentAccounting().heapBlocks << ", handles "
        << CurrentAccounting().handles << ", module refs " << CurrentAccounting().moduleRefs << " (baseline "
        << m_baseline.moduleRefs << ")";
  }

  // Library loads one refresh makes when every release fails: the UDP table's
  // and one per named entry.
  static long LoadsPerRefresh() { return 1 + static_cast<long>(kTcpEntries + kUdpEntries); }

  void TearDown() override { platform::seams::ResetAll(); }

  Accounting m_baseline;
};

TEST_P(FailurePathTest, GivesItsPlaceholderOrNoRowsAndReleasesEverything) {
  const FailureCase& c = GetParam();

  // 1. The name lookup alone.
  Break();
  EXPECT_EQ(std::string(GetProcessName(c.owner)), c.lookup);
  ExpectReleased(1, "GetProcessName");

  // 2. Both tables, refreshed twice with their rows released in between: a
  // failing table has no rows on either refresh, and a working one names
  // every entry.
  Break();
  {
    CTCPTable tcp;
    CUDPClass udp;
    for (int refresh = 0; refresh < kRefreshes; ++refresh) {
      SCOPED_TRACE("refresh " + std::to_string(refresh));
      tcp.Refresh();
      udp.Refresh();
      ASSERT_EQ(tcp.m_nRows, c.tcpRows ? static_cast<int32_t>(kTcpEntries) : 0);
      ASSERT_EQ(udp.m_nRows, c.udpRows ? static_cast<int32_t>(kUdpEntries) : 0);
      EXPECT_EQ(tcp.m_pRows == nullptr, !c.tcpRows);
      EXPECT_EQ(udp.m_pRows == nullptr, !c.udpRows);
      for (int32_t i = 0; i < tcp.m_nRows; ++i) {
        EXPECT_EQ(std::string(tcp.m_pRows[i].m_strProcess), c.lookup);
        EXPECT_STREQ(tcp.m_pRows[i].m_strLocalPort, "8080");
        EXPECT_STREQ(tcp.m_pRows[i].m_strStatus, "ESTAB");
      }
      for (int32_t i = 0; i < udp.m_nRows; ++i) {
        EXPECT_EQ(std::string(udp.m_pRows[i].m_strProcess), c.lookup);
        EXPECT_STREQ(udp.m_pRows[i].m_strLocalPort, "53");
      }
      tcp.ReleaseRows();
      udp.ReleaseRows();
    }
  }
  EXPECT_EQ(fake::calls.tcpRequests, c.tcpAsked ? kRefreshes : 0);
  EXPECT_EQ(fake::calls.udpRequests, c.udpAsked ? kRefreshes : 0);
  ExpectReleased(1 + kRefreshes * LoadsPerRefresh(), "two refreshes of both tables");

  // 3. The real dialog: its list shows the UDP rows, then the TCP rows.
  Break();
  std::vector<std::vector<std::string>> shown;
  int ticks = 0;
  {
    TickCountingDlg dialog;
    harness::RunDialog(dialog, [&](HWND hwnd) { shown = harness::StoredRows(hwnd); });
    ticks = 1 + dialog.timerMessages;
  }
  size_t expectedItems = (c.udpRows ? kUdpEntries : 0) + (c.tcpRows ? kTcpEntries : 0);
  ASSERT_EQ(shown.size(), expectedItems);
  for (size_t item = 0; item < shown.size(); ++item) {
    bool udp = c.udpRows && item < kUdpEntries;
    EXPECT_EQ(shown[item][0], c.lookup) << "item " << item;
    EXPECT_EQ(shown[item][1], udp ? "UDP" : "TCP") << "item " << item;
  }
  ExpectReleased(1 + ticks * LoadsPerRefresh(), "the dialog");
}

INSTANTIATE_TEST_SUITE_P(EveryFailurePoint, FailurePathTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
