// The traffic counters of a live loopback connection, read from the kernel's
// dump with counters: each end's bytes sent and received are what crossed it.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback_sockets.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/socket_dump.h"

namespace {

using endpoint_test::Fd;
using platform::SocketEntry;

// The two amounts differ, so a dump that swapped the directions would fail. This one spans many 64
// KiB chunks, while 12345 bytes fit in one.
constexpr size_t kClientSends = 1000000;
constexpr size_t kServerSends = 12345;
// A SYN takes a sequence number of its own that the kernel counts as
// acknowledged; nothing else beyond the payload may show.
constexpr uint64_t kHandshake = 1;

// A short send only lowers count, and the next round starts at the front of the chunk again, which
// is fine because every byte is the same.
bool SendAll(int fd, size_t count) {
  const std::vector<char> chunk(64 * 1024, 'x');
  while (count > 0) {
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE and end the test process instead of
    // returning an error.
    const ssize_t n = ::send(fd, chunk.data(), std::min(count, chunk.size()), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Never asks for more than is still due, so later bytes stay in the socket. End of stream before
// count bytes is a failure.
bool ReceiveAll(int fd, size_t count) {
  std::vector<char> buffer(64 * 1024);
  while (count > 0) {
    const ssize_t n = ::recv(fd, buffer.data(), std::min(count, buffer.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Waits until the peer acknowledged everything the socket sent, however
// long the kernel delays its acknowledgement; false if it never comes.
bool AllAcknowledged(int fd) {
  // 10000 sleeps of 1 ms: gives up after ten seconds at the earliest.
  for (int tries = 0; tries < 10000; ++tries) {
    int unacknowledged = 0;
    // For TCP this counts bytes written but not yet acknowledged, those not yet sent included.
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) return false;
    if (unacknowledged == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Both ends of a loopback connection are in the same dump, so the order of the ports tells them
// apart. The result points into sockets and is valid only while that vector is unchanged.
const SocketEntry* Find(const std::vector<SocketEntry>& sockets, uint16_t local, uint16_t remote) {
  auto it = std::find_if(sockets.begin(), sockets.end(), [&](const SocketEntry& s) {
    return s.family == AF_INET && s.localPort == local && s.remotePort == remote && s.state == TCP_ESTABLISHED;
  });
  return it == sockets.end() ? nullptr : &*it;
}

TEST(TcpCountersLive, EachEndCountsWhatCrossedIt) {
  std::string error;
  Fd listener = endpoint_test::TcpListener("127.0.0.1", 0, 1, endpoint_test::Stack::kIpv4, &error);
  ASSERT_GE(listener.Get(), 0) << error;
  const uint16_t serverPort = endpoint_test::LocalPort(listener);
  Fd client = endpoint_test::TcpConnect(0, serverPort, &error);
  ASSERT_GE(client.Get(), 0) << error;
  Fd server = endpoint_test::Accept(listener, &error);
  ASSERT_GE(server.Get(), 0) << error;
  const uint16_t clientPort = endpoint_test::LocalPort(client);

  bool sent = false;
  // A million bytes may exceed what the socket buffers hold, so sending and receiving in one
  // thread could block forever.
  std::thread sender([&] { sent = SendAll(client.Get(), kClientSends); });
  const bool received = ReceiveAll(server.Get(), kClientSends);
  // The join must come before sent is read, as the thread writes it without a lock.
  sender.join();
  ASSERT_TRUE(sent && received);
  ASSERT_TRUE(SendAll(server.Get(), kServerSends));
  ASSERT_TRUE(ReceiveAll(client.Get(), kServerSends));
  // bytesSent counts acknowledged bytes, so a dump taken earlier could fall short.
  ASSERT_TRUE(AllAcknowledged(client.Get()));
  ASSERT_TRUE(AllAcknowledged(server.Get()));

  const platform::ProcKernelReader reader;
  std::vector<SocketEntry> plain;
  ASSERT_EQ(platform::DumpSockets(reader, platform::EndpointProtocol::kTcp, &plain), platform::GatherStatus::kOk);
  const SocketEntry* plainClient = Find(plain, clientPort, serverPort);
  ASSERT_NE(plainClient, nullptr);
  EXPECT_FALSE(plainClient->counters.Any()) << "a plain dump asked for tcp_info";

  std::vector<SocketEntry> sockets;
  ASSERT_EQ(
      platform::DumpSockets(reader, platform::EndpointProtocol::kTcp, &sockets, platform::DumpDetail::kTcpCounters),
      platform::GatherStatus::kOk);
  struct End {
    const char* what;
    uint16_t local, remote;
    uint64_t sent, received;
  };
  // One connection seen from both sides: ports and amounts are swapped.
  for (const End& end : {End{"client", clientPort, serverPort, kClientSends, kServerSends},
                         End{"server", serverPort, clientPort, kServerSends, kClientSends}}) {
    SCOPED_TRACE(end.what);
    const SocketEntry* socket = Find(sockets, end.local, end.remote);
    ASSERT_NE(socket, nullptr);
    const platform::TcpCounters& counters = socket->counters;
    // Each counter is optional and must be present before it is dereferenced below.
    ASSERT_TRUE(counters.bytesSent && counters.bytesReceived && counters.segmentsSent && counters.segmentsReceived);
    EXPECT_GE(*counters.bytesSent, end.sent);
    EXPECT_LE(*counters.bytesSent, end.sent + kHandshake);
    EXPECT_EQ(*counters.bytesReceived, end.received);
    // At least the handshake's segment and one per 64 KiB a loopback segment can carry.
    EXPECT_GE(*counters.segmentsSent, 1 + end.sent / 65536);
    // Rounded down: 1000000 / 65536 gives 15, so at least 16 segments; 12345 gives 0, so at least
    // 1.
    EXPECT_GE(*counters.segmentsReceived, 1 + end.received / 65536);
  }
}

}  // namespace
