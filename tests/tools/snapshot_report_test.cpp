#include "tools/snapshot_command.h"
#include "tools/snapshot_report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fake_system.h"
#include "platform/kernel/accounting.h"
#include "platform/kernel/seams.h"
#include "snapshot/tcp_table.h"
#include "snapshot/udp_class.h"

namespace {

using fake::Bytes;

TEST(SnapshotReportTest, EscapesEverythingThatWouldBreakALine) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"nginx", "nginx"},
               {"a b(c))", "a b(c))"},
               {"tab\there", "tab\\there"},
               {"new\nline", "new\\nline"},
               {"back\\slash", "back\\\\slash"},
               {"\x1b[31mred", "\\x1b[31mred"},
               {"\x7f", "\\x7f"},
               {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(EscapeCell(c.in), c.out) << c.in;
}

TEST(SnapshotReportTest, PrintsHeadingThenUdpThenTcpRows) {
  platform::seams::ResetAll();
  fake::Install();
  fake::udpEntries = {{Bytes(127, 0, 0, 1), Bytes(0, 53, 0, 0), 100}};
  fake::tcpEntries = {{2, 0, Bytes(0x1F, 0x90, 0, 0), 0, 0, 200},
                      {5, Bytes(127, 0, 0, 1), Bytes(0x1F, 0x90, 0, 0), Bytes(127, 0, 0, 1), Bytes(0xC3, 0x50, 0, 0), 7}};
  platform::Accounting before = platform::CurrentAccounting();
  std::ostringstream out;
  {
    CTCPTable tcp;
    CUDPClass udp;
    WriteSnapshotReport(tcp, udp, out);
    EXPECT_EQ(tcp.m_nRows, 0);
    EXPECT_EQ(udp.m_nRows, 0);
  }
  EXPECT_EQ(out.str(),
            "Process\tProtocol\tLocal Address\tLocal Port\tRemote Address\tRemote Port\tStatus\n"
            "alpha\tUDP\t127.0.0.1\t53\t*\t*\tLISTEN\n"
            "beta\tTCP\t0.0.0.0\t8080\t0.0.0.0\t0\tLISTEN\n"
            "Unknown\tTCP\t127.0.0.1\t8080\t127.0.0.1\t50000\tESTAB\n");
  EXPECT_EQ(platform::CurrentAccounting(), before);
  platform::seams::ResetAll();
}

TEST(SnapshotReportTest, HelpAndBadArguments) {
  std::ostringstream out, err;
  char name[] = "portlens-snapshot", help[] = "--help", bad[] = "--bogus";
  char* helpArgs[] = {name, help};
  EXPECT_EQ(RunSnapshotCommand(2, helpArgs, out, err), 0);
  EXPECT_NE(out.str().find("Usage: portlens-snapshot"), std::string::npos);
  char* badArgs[] = {name, bad};
  EXPECT_EQ(RunSnapshotCommand(2, badArgs, out, err), 2);
  EXPECT_NE(err.str().find("--bogus"), std::string::npos);
}

}  // namespace
