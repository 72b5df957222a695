// The owners of the sockets the window's tables leave out (IPv6 ones here)
// come from the layer's one owner helper, as the window's tables' do, from
// its own reads when the helper can't answer, and are named either way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/seams.h"
#include "platform/linux/reader_session.h"
#include "process/process_names.h"
#include "snapshot/tcp_table.h"
#include "snapshot/udp_class.h"
#include "tools/endpoint_inventory.h"
#include "tools/table_texts.h"

namespace {

// Asks the helper whatever this process may read itself.
bool AskAlways(const platform::KernelReader&, const std::string&) { return true; }

// An IPv6-only socket on ::1 (a listener for TCP); -1 without IPv6.
int Ipv6Socket(int type) {
  const int fd = socket(AF_INET6, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && listen(fd, 1) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

uint64_t InodeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

struct HelperCase {
  const char* name;
  bool working;  // the real helper, or one that dies at once
};

void PrintTo(const HelperCase& c, std::ostream* os) { *os << c.name; }

class InventoryHelperTest : public ::testing::TestWithParam<HelperCase> {};

TEST_P(InventoryHelperTest, OwnersOutsideTheTablesComeFromTheHelperWhereItAnswers) {
  const HelperCase& c = GetParam();
  const int tcp = Ipv6Socket(SOCK_STREAM);
  const int udp = Ipv6Socket(SOCK_DGRAM);
  if (tcp < 0 || udp < 0) GTEST_SKIP() << "no IPv6 loopback here";
  std::string program = PORTLENS_OWNERS_PROGRAM;
  char dir[] = "/tmp/portlens-dying-helper-XXXXXX";
  if (!c.working) {
    ASSERT_NE(mkdtemp(dir), nullptr);
    program = std::string(dir) + "/dies";
    std::ofstream(program) << "#!/bin/sh\nexit 1\n";
    chmod(program.c_str(), 0755);
  }
  platform::seams::ResetAll();
  const uint32_t self = static_cast<uint32_t>(getpid());
  // The one owner helper of the layer, the window's tables' too.
  platform::ReaderSession::Get().SetOwnerHelper(program, &AskAlways);
  {
    EndpointInventory inventory(true, false);
    CTCPTable tcpTable;
    CUDPClass udpTable;
    // Twice: the second tick finds the helper (or its absence) as it was left.
    for (int tick = 0; tick < 2; ++tick) {
      inventory.BeginTick();
      tcpTable.Refresh();
      udpTable.Refresh();
      const TableTexts tables;
      std::vector<SnapshotEndpoint> endpoints;
      std::string error;
      ASSERT_EQ(inventory.Collect(FamilyView::kIpv6, tables, &endpoints, &error), InventoryStatus::kOk) << error;
      EXPECT_EQ(inventory.HelperAnswered(), c.working) << "tick " << tick;
      size_t found = 0;
      for (const SnapshotEndpoint& e : endpoints) {
        if (e.inode != InodeOf(tcp) && e.inode != InodeOf(udp)) continue;
        EXPECT_EQ(e.pid, self) << e.inode;
        // Named as a table names its owners.
        EXPECT_EQ(e.process, "tool_tests") << "tick " << tick;
        EXPECT_EQ(e.cells[0], "tool_tests") << "tick " << tick;
        ++found;
      }
      ASSERT_EQ(found, 2u) << "tick " << tick;
      tcpTable.ReleaseRows();
      udpTable.ReleaseRows();
    }
  }
  platform::seams::ResetAll();
  close(tcp);
  close(udp);
  if (!c.working) {
    unlink(program.c_str());
    rmdir(dir);
  }
}

INSTANTIATE_TEST_SUITE_P(Helpers, InventoryHelperTest,
                         ::testing::Values(HelperCase{"Working", true}, HelperCase{"Dying", false}),
                         [](const ::testing::TestParamInfo<HelperCase>& info) { return std::string(info.param.name); });

}  // namespace
