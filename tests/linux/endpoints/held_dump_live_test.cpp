// The live dump of held sockets: a connection in TIME_WAIT, which no
// descriptor can hold, is left out by the kernel, while the plain dump has
// it; the listener it came from is in both.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "loopback_sockets.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/sock_diag_parser.h"

namespace {

using endpoint_test::Fd;
using platform::SocketEntry;

constexpr uint8_t kTimeWait = 6;

std::vector<SocketEntry> Dumped(const platform::ProcKernelReader& reader, bool held) {
  std::vector<SocketEntry> sockets;
  platform::SockDiagStream stream([&sockets](const SocketEntry& entry) { sockets.push_back(entry); });
  const platform::KernelReader::ReplyBytes feed = [&stream](const uint8_t* data, size_t size) {
    stream.Feed(data, size);
  };
  const int error =
      held ? reader.DumpSockDiagHeld(AF_INET, IPPROTO_TCP, feed) : reader.DumpSockDiag(AF_INET, IPPROTO_TCP, feed);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(stream.Result().status, platform::SockDiagStatus::kComplete);
  return sockets;
}

bool Has(const std::vector<SocketEntry>& sockets, uint16_t port, bool timeWait) {
  for (const SocketEntry& socket : sockets) {
    if (socket.localPort == port && (socket.state == kTimeWait) == timeWait) return true;
  }
  return false;
}

TEST(HeldDumpLive, TimeWaitIsLeftOutAndHeldSocketsStay) {
  std::string error;
  Fd listener = endpoint_test::TcpListener("127.0.0.1", 0, 4, endpoint_test::Stack::kIpv4, &error);
  ASSERT_TRUE(listener.Get() >= 0) << error;
  const uint16_t port = endpoint_test::LocalPort(listener);
  Fd client = endpoint_test::TcpConnect(0, port, &error);
  ASSERT_TRUE(client.Get() >= 0) << error;
  Fd accepted = endpoint_test::Accept(listener, &error);
  ASSERT_TRUE(accepted.Get() >= 0) << error;
  const uint16_t clientPort = endpoint_test::LocalPort(client);
  // The side that closes first ends in TIME_WAIT once the other closes too.
  client.Close();
  char byte;
  ASSERT_EQ(::recv(accepted.Get(), &byte, 1, 0), 0);
  accepted.Close();

  const platform::ProcKernelReader reader("/proc");
  bool seen = false;
  for (int tries = 0; tries < 1000 && !seen; ++tries) seen = Has(Dumped(reader, false), clientPort, true);
  ASSERT_TRUE(seen) << "the connection never showed in TIME_WAIT";
  const std::vector<SocketEntry> held = Dumped(reader, true);
  EXPECT_FALSE(Has(held, clientPort, true));
  EXPECT_TRUE(Has(held, port, false));
}

}  // namespace
