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

template <typename Table>
const CEndpointRow* FindRow(const Table& table, const char* protocol, uint16_t port) {
  const CString portText = std::to_string(port).c_str();
  for (int32_t i = 0; i < table.m_nRows; ++i) {
    const CEndpointRow& row = table.m_pRows[i];
    if (row.m_strProtocol == protocol && row.m_strLocalAddress == "127.0.0.1" && row.m_strLocalPort == portText) {
      return &row;
    }
  }
  return nullptr;
}

TEST(EndpointTables, ListTheTestsListenerAndUdpSocket) {
  portlens_test::LoopbackSockets sockets;
  ASSERT_TRUE(sockets.Ready());
  const std::string self = OwnExeName();
  const long long selfPid = GetCurrentProcessId();

  CTCPTable tcp;
  tcp.Refresh();
  const CEndpointRow* listener = FindRow(tcp, "TCP", sockets.TcpPort());
  ASSERT_NE(listener, nullptr);
  EXPECT_STREQ(listener->m_strRemoteAddress, "0.0.0.0");
  EXPECT_STREQ(listener->m_strRemotePort, "0");
  EXPECT_STREQ(listener->m_strStatus, "LISTEN");
  // The owner as the system names it: this program on Windows, no one under Wine.
  const long long tcpOwner = portlens_test::SystemOwnerPid(true, sockets.TcpPort());
  EXPECT_STREQ(listener->m_strProcess, tcpOwner == selfPid ? self.c_str() : "Unknown");
  std::printf("TCP listener's owner: %s\n", listener->m_strProcess.GetString());
  tcp.ReleaseRows();

  CUDPClass udp;
  udp.Refresh();
  const CEndpointRow* socket = FindRow(udp, "UDP", sockets.UdpPort());
  ASSERT_NE(socket, nullptr);
  EXPECT_STREQ(socket->m_strRemoteAddress, "*");
  EXPECT_STREQ(socket->m_strRemotePort, "*");
  EXPECT_STREQ(socket->m_strStatus, "LISTEN");
  const long long udpOwner = portlens_test::SystemOwnerPid(false, sockets.UdpPort());
  EXPECT_STREQ(socket->m_strProcess, udpOwner == selfPid ? self.c_str() : "Unknown");
  std::printf("UDP socket's owner: %s\n", socket->m_strProcess.GetString());
  udp.ReleaseRows();
}

}  // namespace
