// portlens-snapshot run by an ordinary user (nobody), with and without /proc
// mounted hidepid=2 and with chosen capabilities, in a private network
// namespace where a root-owned process and one of the user's own hold
// loopback sockets. Every endpoint still appears (as many as ss counts), the
// user's own are named, and the owners the user may not read show "Unknown".
// Runs as root only: it starts the root-owned holder and drops privilege
// itself.
#include <linux/capability.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/privilege/namespace_scenario.h"

namespace {

using privtest::Identity;
using privtest::NamespaceScenario;

struct Row {
  std::vector<std::string> cells;
  const std::string& Process() const { return cells[0]; }
  const std::string& Protocol() const { return cells[1]; }
  const std::string& LocalAddress() const { return cells[2]; }
  const std::string& LocalPort() const { return cells[3]; }
};

std::vector<Row> ParseReport(const std::string& text, std::string* heading) {
  std::vector<Row> rows;
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    Row row;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) row.cells.push_back(cell);
    if (first) {
      *heading = line;
      first = false;
    } else {
      rows.push_back(row);
    }
  }
  return rows;
}

int CountLines(const std::string& text) {
  int lines = 0;
  for (char ch : text) lines += ch == '\n';
  return lines;
}

int CountProtocol(const std::vector<Row>& rows, const char* protocol) {
  int n = 0;
  for (const Row& r : rows) n += r.cells.size() == 7 && r.Protocol() == protocol;
  return n;
}

// The owner text of the row for this protocol and local port on 127.0.0.1,
// or "(missing)".
std::string OwnerOf(const std::vector<Row>& rows, const char* protocol, int port) {
  for (const Row& r : rows) {
    if (r.cells.size() == 7 && r.Protocol() == protocol && r.LocalAddress() == "127.0.0.1" &&
        r.LocalPort() == std::to_string(port)) {
      return r.Process();
    }
  }
  return "(missing)";
}

struct RunCase {
  const char* name;
  bool root;
  bool hidepid;
  std::vector<int> caps;
  bool rootOwnersNamed;  // root's sockets named rather than "Unknown"
};

// Test names show the case's name, not its bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

const RunCase kRuns[] = {
    {"Root", true, false, {}, true},
    {"Nobody", false, false, {}, false},
    {"NobodyHidepid", false, true, {}, false},
    // Each capability alone is not enough: the descriptor directory of
    // another user's process needs CAP_DAC_READ_SEARCH to be listed, its
    // links CAP_SYS_PTRACE to be read.
    {"NobodySysPtraceOnly", false, false, {CAP_SYS_PTRACE}, false},
    {"NobodyDacReadSearchOnly", false, false, {CAP_DAC_READ_SEARCH}, false},
    {"NobodySysPtraceAndDacReadSearch", false, false, {CAP_SYS_PTRACE, CAP_DAC_READ_SEARCH}, true},
    {"NobodyHidepidSysPtraceAndDacReadSearch", false, true, {CAP_SYS_PTRACE, CAP_DAC_READ_SEARCH}, true},
};

class UnprivilegedSnapshotTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(UnprivilegedSnapshotTest, ListsEveryEndpointAndNamesOnlyReadableOwners) {
  const RunCase& c = GetParam();
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: it starts a root-owned socket holder and becomes nobody itself";
  }
  if (access("/usr/bin/ss", X_OK) != 0 && access("/bin/ss", X_OK) != 0) GTEST_SKIP() << "ss (iproute2) is missing";
  NamespaceScenario scenario(c.hidepid);
  if (!scenario.Problem().empty()) GTEST_SKIP() << "no private namespaces here: " << scenario.Problem();

  const Identity root{true, {}};
  const Identity nobody{false, {}};
  const Identity runner{c.root, c.caps};
  const std::string program = scenario.Copy(PORTLENS_SNAPSHOT_PROGRAM, "portlens-snapshot");
  ASSERT_FALSE(program.empty());
  NamespaceScenario::Holder rootHolder = scenario.StartHolder("pl-root-holder", root);
  NamespaceScenario::Holder userHolder = scenario.StartHolder("pl-user-holder", nobody);
  ASSERT_GT(rootHolder.pid, 0) << "the root-owned holder did not start";
  ASSERT_GT(userHolder.pid, 0) << "the user's holder did not start";
  // hidepid=2 hides the root-owned process from the user altogether.
  privtest::Outcome peek = scenario.Run({"cat", "/proc/" + std::to_string(rootHolder.pid) + "/comm"}, nobody);
  EXPECT_EQ(peek.Exited0(), !c.hidepid) << peek.out << peek.err;

  privtest::Outcome ssTcp = scenario.Run({"ss", "-Htan4"}, root);
  privtest::Outcome ssUdp = scenario.Run({"ss", "-Huan4"}, root);
  privtest::Outcome report = scenario.Run({program}, runner);
  ASSERT_TRUE(ssTcp.Exited0() && ssUdp.Exited0()) << ssTcp.err << ssUdp.err;

  ASSERT_TRUE(report.Exited0()) << "status " << report.status << ": " << report.err;
  EXPECT_EQ(report.err, "");
  std::string heading;
  std::vector<Row> rows = ParseReport(report.out, &heading);
  EXPECT_EQ(heading, "Process\tProtocol\tLocal Address\tLocal Port\tRemote Address\tRemote Port\tStatus");
  for (const Row& r : rows) EXPECT_EQ(r.cells.size(), 7u) << "a row that is not seven fields";

  // Every endpoint of the namespace, however little the user may see.
  EXPECT_EQ(CountProtocol(rows, "TCP"), CountLines(ssTcp.out)) << ssTcp.out;
  EXPECT_EQ(CountProtocol(rows, "UDP"), CountLines(ssUdp.out)) << ssUdp.out;

  const std::string rootTcp = OwnerOf(rows, "TCP", rootHolder.tcpPort);
  const std::string rootUdp = OwnerOf(rows, "UDP", rootHolder.udpPort);
  const std::string userTcp = OwnerOf(rows, "TCP", userHolder.tcpPort);
  const std::string userUdp = OwnerOf(rows, "UDP", userHolder.udpPort);
  const char* rootOwner = c.rootOwnersNamed ? "pl-root-holder" : "Unknown";
  EXPECT_EQ(rootTcp, rootOwner);
  EXPECT_EQ(rootUdp, rootOwner);
  EXPECT_EQ(userTcp, "pl-user-holder");
  EXPECT_EQ(userUdp, "pl-user-holder");

  std::printf("[%s] TCP rows %d (ss %d), UDP rows %d (ss %d); root's sockets: '%s' '%s'; the user's: '%s' '%s'\n",
              c.name, CountProtocol(rows, "TCP"), CountLines(ssTcp.out), CountProtocol(rows, "UDP"),
              CountLines(ssUdp.out), rootTcp.c_str(), rootUdp.c_str(), userTcp.c_str(), userUdp.c_str());
}

INSTANTIATE_TEST_SUITE_P(Runs, UnprivilegedSnapshotTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
