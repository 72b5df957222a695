/*
 * Checks the tab-separated snapshot report and its command line: single cells through EscapeCell,
 * whole reports through WriteSnapshotReport into a string stream, exit codes through
 * RunSnapshotCommand. The report tests share the fake system's global state, so each resets the
 * seams, installs the fakes, fills the tables, notes the accounting, writes the report and resets
 * again. The accounting has to come out unchanged, also when a table can't be had. The largest
 * test takes its expected text from the window's own table classes, refreshed on the same fake
 * entries.
 */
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

// A tab or newline inside a name would split its row, so each comes out as a backslash and a
// letter. The backslash itself is doubled, which keeps a name holding a real backslash and t
// distinct from an escaped tab. ESC and DEL turn into hex, while the two bytes of an accented
// letter and a lone 0xff pass unchanged.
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

// Bidirectional controls and zero-width characters come out as the bytes of
// their UTF-8 form, so that no name can pass for another on a terminal: both
// ends of every range, and the characters just outside them as they are.
TEST(SnapshotReportTest, EscapesTheBytesOfCharactersThatHideOrReorderText) {
  // A hex escape in a C++ literal swallows all the hex digits after it, so the literal has to end
  // between \xae and the d of "dhss", and between \x85 and the b. Joining those pieces would
  // change the input.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"\xe2\x80\xae"
                "dhss",
                "\\xe2\\x80\\xae"
                "dhss"},
               {"ss\xe2\x80\x8bhd", "ss\\xe2\\x80\\x8bhd"},
               {"\xe2\x80\x8f|\xe2\x80\xaa|\xe2\x81\xa0|\xe2\x81\xa6|\xe2\x81\xa9",
                "\\xe2\\x80\\x8f|\\xe2\\x80\\xaa|\\xe2\\x81\\xa0|\\xe2\\x81\\xa6|\\xe2\\x81\\xa9"},
               {"\xd8\x9c|\xef\xbb\xbf", "\\xd8\\x9c|\\xef\\xbb\\xbf"},
               // Line ends for Unicode-aware readers: NEL and the other C1 controls, U+2028, U+2029.
               {"a\xc2\x85"
                "b\xc2\x80|\xc2\x9f|\xe2\x80\xa8|\xe2\x80\xa9",
                "a\\xc2\\x85"
                "b\\xc2\\x80|\\xc2\\x9f|\\xe2\\x80\\xa8|\\xe2\\x80\\xa9"},
               // U+200A, U+2010, U+2027, U+202F, U+2061, U+206A, U+061B, U+FEFE, U+00A0
               {"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa1\xe2\x81\xaa\xd8\x9b\xef\xbb\xbe\xc2\xa0",
                "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa1\xe2\x81\xaa\xd8\x9b\xef\xbb\xbe\xc2\xa0"},
               // Cut short at the end of the text: no character, bytes as they are.
               {"x\xe2\x80", "x\xe2\x80"},
               {"x\xef\xbb", "x\xef\xbb"},
               {"x\xd8", "x\xd8"}};
  for (const auto& c : cases) EXPECT_EQ(EscapeCell(c.in), c.out) << c.in;
}

TEST(SnapshotReportTest, PrintsHeadingThenUdpThenTcpRows) {
  platform::seams::ResetAll();
  fake::Install();
  // Ports carry their high byte first: (0, 53) prints as 53, (0x1F, 0x90) as 31 * 256 + 144 = 8080
  // and (0xC3, 0x50) as 50000.
  fake::udpEntries = {{Bytes(127, 0, 0, 1), Bytes(0, 53, 0, 0), 100}};
  // The fields are state, local address and port, remote address and port, owner. State 2 prints
  // as LISTEN and 5 as ESTAB. Owner 7 has no name in the fake system, hence "Unknown" in the last
  // row.
  fake::tcpEntries = {
      {2, 0, Bytes(0x1F, 0x90, 0, 0), 0, 0, 200},
      {5, Bytes(127, 0, 0, 1), Bytes(0x1F, 0x90, 0, 0), Bytes(127, 0, 0, 1), Bytes(0xC3, 0x50, 0, 0), 7}};
  platform::Accounting before = platform::CurrentAccounting();
  std::ostringstream out;
  EXPECT_TRUE(WriteSnapshotReport(out));
  EXPECT_EQ(out.str(),
            "Process\tProtocol\tLocal Address\tLocal Port\tRemote Address\tRemote Port\tStatus\n"
            "alpha\tUDP\t127.0.0.1\t53\t*\t*\tLISTEN\n"
            "beta\tTCP\t0.0.0.0\t8080\t0.0.0.0\t0\tLISTEN\n"
            "Unknown\tTCP\t127.0.0.1\t8080\t127.0.0.1\t50000\tESTAB\n");
  EXPECT_EQ(platform::CurrentAccounting(), before);
  platform::seams::ResetAll();
}

// The window's own rows for the same tables, as the report would print them.
std::string WindowRows() {
  // Both classes have to be refreshed before their rows are read, and the rows released after the
  // last read. The texts are copied into the string, so the result doesn't depend on the rows.
  CTCPTable tcp;
  CUDPClass udp;
  tcp.Refresh();
  udp.Refresh();
  std::string text;
  auto add = [&text](const CEndpointRow& row) {
    const CString* cells[] = {&row.m_strProcess,   &row.m_strProtocol,      &row.m_strLocalAddress,
                              &row.m_strLocalPort, &row.m_strRemoteAddress, &row.m_strRemotePort,
                              &row.m_strStatus};
    for (size_t k = 0; k < 7; ++k) text += (k ? "\t" : "") + EscapeCell(*cells[k]);
    text += '\n';
  };
  // UDP goes before TCP because the report prints them in that order and the test compares the
  // whole text.
  for (int32_t i = 0; i < udp.m_nRows; ++i) add(udp.m_pRows[i]);
  for (int32_t i = 0; i < tcp.m_nRows; ++i) add(tcp.m_pRows[i]);
  tcp.ReleaseRows();
  udp.ReleaseRows();
  return text;
}

TEST(SnapshotReportTest, EveryRowHasTheWindowsTexts) {
  platform::seams::ResetAll();
  fake::Install();
  // Owners repeated, missing (0) and unknown (9), every state number and
  // some past the last, ports at both ends, enough rows for several writes.
  for (DWORD i = 0; i < 6000; ++i) {
    const DWORD owners[] = {100, 200, fake::kLongNamePid, 0, 9, 100};
    const DWORD owner = owners[i % 6];
    // The cast wraps past 65535: i = 1772 gives 65564, which becomes 28. The TCP entry stores the
    // low byte first and the UDP entry the high byte, so for i = 4 the value 148 prints as 37888
    // in the TCP row and as 148 in the UDP row.
    const uint16_t port = static_cast<uint16_t>(i * 37);
    fake::tcpEntries.push_back({i % 15, Bytes(10, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)),
                                Bytes(static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8), 0, 0),
                                Bytes(192, 168, 1, static_cast<uint8_t>(i % 251)), i % 2 ? 0 : Bytes(0xFF, 0xFF, 0, 0),
                                owner});
    // Multiples of 4 pick owners 0, 2 and 4 of the list, so the long name does reach a UDP row,
    // first at i = 8. The check for it below relies on this.
    if (i % 4 == 0) {
      fake::udpEntries.push_back({Bytes(255, 255, 255, static_cast<uint8_t>(i)),
                                  Bytes(static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 0, 0), owner});
    }
  }
  // Built before the accounting is noted, so that what the window's classes use stays out of the
  // comparison.
  const std::string expected =
      "Process\tProtocol\tLocal Address\tLocal Port\tRemote Address\tRemote Port\tStatus\n" + WindowRows();
  platform::Accounting before = platform::CurrentAccounting();
  std::ostringstream out;
  EXPECT_TRUE(WriteSnapshotReport(out));
  EXPECT_EQ(platform::CurrentAccounting(), before);
  EXPECT_EQ(out.str(), expected);
  // Equal texts alone wouldn't show that the special cases occurred, so these look for them in the
  // expected text: a state without a name, the last named state, and the long process name.
  EXPECT_NE(expected.find("\tUNKNOWN\n"), std::string::npos);
  EXPECT_NE(expected.find("\tDELETE_TCB\n"), std::string::npos);
  EXPECT_NE(expected.find(std::string(fake::kLongName) + "\tUDP"), std::string::npos);
  platform::seams::ResetAll();
}

TEST(SnapshotReportTest, ATableThatCantBeHadFailsAfterTheOtherOnesRows) {
  // One table fails in each case. The heading and the other table's rows are still written, and
  // only the false result tells the caller that the report is incomplete.
  const struct {
    DWORD tcpResult;
    DWORD udpResult;
    const char* rows;
  } cases[] = {
      {ERROR_NOT_SUPPORTED, 0, "alpha\tUDP\t127.0.0.1\t53\t*\t*\tLISTEN\n"},
      {0, ERROR_CAN_NOT_COMPLETE, "beta\tTCP\t0.0.0.0\t8080\t0.0.0.0\t0\tLISTEN\n"},
  };
  for (const auto& c : cases) {
    platform::seams::ResetAll();
    fake::Install();
    fake::udpEntries = {{Bytes(127, 0, 0, 1), Bytes(0, 53, 0, 0), 100}};
    fake::tcpEntries = {{2, 0, Bytes(0x1F, 0x90, 0, 0), 0, 0, 200}};
    fake::tcpResult = c.tcpResult;
    fake::udpResult = c.udpResult;
    platform::Accounting before = platform::CurrentAccounting();
    std::ostringstream out;
    EXPECT_FALSE(WriteSnapshotReport(out));
    EXPECT_EQ(
        out.str(),
        std::string("Process\tProtocol\tLocal Address\tLocal Port\tRemote Address\tRemote Port\tStatus\n") + c.rows);
    EXPECT_EQ(platform::CurrentAccounting(), before);
  }
  platform::seams::ResetAll();
}

TEST(SnapshotReportTest, HelpAndBadArguments) {
  std::ostringstream out, err;
  char name[] = "portlens-snapshot", help[] = "--help", bad[] = "--bogus";
  // Unlike the argv of main, these arrays have no null pointer at the end, so the command has to
  // go by the count of 2.
  char* helpArgs[] = {name, help};
  EXPECT_EQ(RunSnapshotCommand(2, helpArgs, out, err), 0);
  EXPECT_NE(out.str().find("Usage: portlens-snapshot"), std::string::npos);
  char* badArgs[] = {name, bad};
  EXPECT_EQ(RunSnapshotCommand(2, badArgs, out, err), 2);
  EXPECT_NE(err.str().find("--bogus"), std::string::npos);
}

}  // namespace
