// The command on a recorded kernel: every family view against the recorded
// socket dumps, and the IPv4 view against the window's rows.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/kernel/seams.h"
#include "fixture_kernel_reader.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/sock_diag_parser.h"
#include "tools/snapshot_command.h"

namespace {

using nlohmann::json;

const std::string kDir = std::string(PORTLENS_ENDPOINT_DATA) + "/loopback";

class SnapshotFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorded reader is set on top of a reset state, and TearDown resets again so that it
    // doesn't stay in place for later tests.
    platform::seams::ResetAll();
    platform::seams::SetKernelReader(std::make_shared<platform::FixtureKernelReader>(kDir));
  }
  void TearDown() override { platform::seams::ResetAll(); }

  static std::string Run(std::vector<std::string> args, int* status = nullptr) {
    args.insert(args.begin(), "portlens-snapshot");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change after this loop.
    for (std::string& a : args) argv.push_back(a.data());
    std::ostringstream out, err;
    const int code = RunSnapshotCommand(static_cast<int>(argv.size()), argv.data(), out, err);
    if (status) *status = code;
    // This holds for each run through here: a warning on stderr fails the test even where the
    // output is right.
    EXPECT_EQ(err.str(), "");
    return out.str();
  }

  // inode -> family of every socket the recording holds, per protocol.
  static std::map<uint64_t, int> Recorded(int protocol) {
    std::map<uint64_t, int> sockets;
    for (int family : {AF_INET, AF_INET6}) {
      // The files are named by number: on Linux 2-6.bin holds the IPv4 TCP sockets and 10-17.bin
      // the IPv6 UDP ones.
      std::ifstream file(kDir + "/sock_diag/" + std::to_string(family) + "-" + std::to_string(protocol) + ".bin",
                         std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      std::vector<platform::SocketEntry> entries;
      // A recording that is cut short would make the expected set too small, so it has to parse to
      // its end.
      EXPECT_EQ(
          platform::ParseSockDiagReply(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &entries).status,
          platform::SockDiagStatus::kComplete);
      for (const auto& e : entries) {
        // Sockets without an inode, such as those in TIME_WAIT, can't be told apart by it; the
        // views skip them below as well.
        if (e.inode != 0) sockets[e.inode] = e.family;
      }
    }
    return sockets;
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(SnapshotFixtureTest, Ipv4JsonIsExactlyTheWindowsRows) {
  int status = -1;
  const std::vector<std::string> tsv = Lines(Run({}, &status));
  EXPECT_EQ(status, kExitOk);
  // Guards against a comparison of two nearly empty lists.
  ASSERT_GT(tsv.size(), 10u);
  // The same rows whatever the format asks of the layer.
  EXPECT_EQ(Lines(Run({"--format", "tsv", "--family", "4", "--listening", "--port", "1", "--count", "1"})).size(), 1u);
  const json document = json::parse(Run({"--format", "json"}));
  const json& endpoints = document["endpoints"];
  // The TSV has the heading on top, so endpoint i is line i + 1.
  ASSERT_EQ(endpoints.size() + 1, tsv.size());
  for (size_t i = 0; i < endpoints.size(); ++i) {
    const json& e = endpoints[i];
    const bool tcp = e["protocol"] == "tcp";
    // Builds the TSV row again from the JSON fields. The remote columns of a UDP socket are
    // written as *, so its JSON remote fields aren't read.
    std::string row = e["process"].get<std::string>() + "\t" + (tcp ? "TCP" : "UDP") + "\t" +
                      e["local_address"].get<std::string>() + "\t" + std::to_string(e["local_port"].get<int>()) + "\t" +
                      (tcp ? e["remote_address"].get<std::string>() : "*") + "\t" +
                      (tcp ? std::to_string(e["remote_port"].get<int>()) : "*") + "\t" + e["status"].get<std::string>();
    EXPECT_EQ(row, tsv[i + 1]) << i;
    EXPECT_EQ(e["family"], 4);
  }
}

TEST_F(SnapshotFixtureTest, FamilyViewsListEachSocketAsTheyShould) {
  for (const char* protocol : {"tcp", "udp"}) {
    const std::map<uint64_t, int> recorded = Recorded(std::string(protocol) == "tcp" ? IPPROTO_TCP : IPPROTO_UDP);
    // Multisets, because a socket listed twice in one view must show up as a difference.
    std::map<std::string, std::multiset<uint64_t>> seen;
    std::set<uint64_t> dual;
    for (const char* family : {"4", "6", "all"}) {
      std::istringstream lines(Run({"--format", "ndjson", "--family", family}));
      for (std::string line; std::getline(lines, line);) {
        const json e = json::parse(line);
        if (e["protocol"] != protocol || e["inode"] == 0) continue;
        seen[family].insert(e["inode"].get<uint64_t>());
        if (e["dual_stack"] == true) {
          dual.insert(e["inode"].get<uint64_t>());
          EXPECT_EQ(e["family"], std::string(family) == "4" ? 4 : 6) << line;
          EXPECT_EQ(e["local_address"], std::string(family) == "4" ? "0.0.0.0" : "::") << line;
        }
        if (std::string(family) == "6") {
          // An IPv4 connection on an IPv6 socket has a mapped ::ffff: address and must stay out of
          // the IPv6 view.
          EXPECT_EQ(e["local_address"].get<std::string>().find("::ffff:"), std::string::npos) << line;
        }
      }
    }
    // all: every recorded socket exactly once.
    std::multiset<uint64_t> every;
    for (const auto& [inode, family] : recorded) every.insert(inode);
    EXPECT_EQ(seen["all"], every) << protocol;
    // Without a dual-stack socket in the recording, the sum below would prove little.
    EXPECT_FALSE(dual.empty()) << protocol;
    // 4 and 6 together are all, with the dual-stack sockets in both.
    std::multiset<uint64_t> both = seen["4"];
    both.insert(seen["6"].begin(), seen["6"].end());
    std::multiset<uint64_t> expected = every;
    expected.insert(dual.begin(), dual.end());
    // With an IPv4 socket A, an IPv6-only B and a dual-stack D, view 4 is {A, D} and view 6 is {B,
    // D}. Together they are {A, B, D, D}, which is all of them plus D once more.
    EXPECT_EQ(both, expected) << protocol;
    // at() throws for an inode that isn't in the recording, so a made-up socket fails here too.
    for (uint64_t inode : seen["6"]) EXPECT_EQ(recorded.at(inode), AF_INET6);
  }
}

}  // namespace
