// The system code on the Win32 backend: library paths, process names and
// both endpoint tables, against the test's own process and sockets.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/kernel32.h"
#include "process/process_names.h"
#include "process/system_paths.h"
#include "snapshot/tcp_table.h"
#include "snapshot/udp_class.h"
#include "tests/windows/test_sockets.h"

namespace {

std::string OwnExeName() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(NULL, path, MAX_PATH);
  std::string name = path;
  return name.substr(name.find_last_of("\\/") + 1);
}

TEST(SystemPaths, NameLibrariesThatExistInTheSystemDirectory) {
  const CString dir = GetWindowsDir();
  ASSERT_FALSE(dir.IsEmpty());
  EXPECT_NE(dir, "error ");
  for (const char* file : {"\\system32\\iphlpapi.dll", "\\system32\\kernel32.dll"}) {
    const CString path = GetSystemLibraryPath(file);
    EXPECT_EQ(std::string(path), std::string(dir) + file);
    EXPECT_NE(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES) << path.GetString();
  }
}

TEST(ProcessNames, NameThisProcessFromToolHelpAndNoOneForAFreePid) {
  EXPECT_STRCASEEQ(GetProcessName(GetCurrentProcessId()), OwnExeName().c_str());
  // Pids are multiples of four; this one is never handed out.
  EXPECT_STREQ(GetProcessName(0xFFFFFFF1u), "Unknown");
}

// The row of the test's socket on 127.0.0.1:port, with the owner the system
// names (this program on Windows, no one under Wine).
template <typename Table>
void ExpectListed(Table& table, const char* protocol, uint16_t port, const char* remoteAddress,
                  const char* remotePort) {
  const CString portText = std::to_string(port).c_str();
  const long long owner = portlens_test::SystemOwnerPid(std::string(protocol) == "TCP", port);
  const std::string expectedOwner = owner == static_cast<long long>(GetCurrentProcessId()) ? OwnExeName() : "Unknown";
  table.Refresh();
  int found = 0;
  for (int32_t i = 0; i < table.m_nRows; ++i) {
    const CEndpointRow& row = table.m_pRows[i];
    if (row.m_strProtocol != protocol || row.m_strLocalAddress != "127.0.0.1" || row.m_strLocalPort != portText) {
      continue;
    }
    ++found;
    EXPECT_STREQ(row.m_strRemoteAddress, remoteAddress) << protocol;
    EXPECT_STREQ(row.m_strRemotePort, remotePort) << protocol;
    EXPECT_STREQ(row.m_strStatus, "LISTEN") << protocol;
    EXPECT_EQ(std::string(row.m_strProcess), expectedOwner) << protocol;
    std::printf("%s socket's owner: %s\n", protocol, row.m_strProcess.GetString());
  }
  EXPECT_EQ(found, 1) << protocol;
  table.ReleaseRows();
}

TEST(EndpointTables, ListTheTestsListenerAndUdpSocket) {
  portlens_test::LoopbackSockets sockets;
  ASSERT_TRUE(sockets.Ready());
  CTCPTable tcp;
  ExpectListed(tcp, "TCP", sockets.TcpPort(), "0.0.0.0", "0");
  CUDPClass udp;
  ExpectListed(udp, "UDP", sockets.UdpPort(), "*", "*");
}

}  // namespace
