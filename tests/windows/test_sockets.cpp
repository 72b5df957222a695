/*
 * Opens a TCP listener and a UDP socket on loopback and looks up which process the system names as
 * a socket's owner. The constructor starts Winsock, creates and binds both sockets and records
 * their ports; the destructor undoes this in reverse. SystemOwnerPid then finds such a socket by
 * its address and port in the system's tables.
 */
#include "tests/windows/test_sockets.h"

#include <vector>

#include "platform/iphlpapi/iphlpapi.h"

namespace portlens_test {
namespace {

uint16_t BindLoopback(SOCKET s) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = LoopbackAddressField();
  // Port 0 lets the system pick a free port, which getsockname reads back below; a return of 0
  // therefore means failure.
  address.sin_port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  int length = sizeof address;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace

DWORD LoopbackAddressField() { return htonl(INADDR_LOOPBACK); }

long long SystemOwnerPid(bool tcp, uint16_t port) {
  // One call with 1,048,576 bytes, without a retry: a table that doesn't fit gives an error and so
  // -1.
  std::vector<BYTE> buffer(1 << 20);
  DWORD size = static_cast<DWORD>(buffer.size());
  const DWORD error = tcp ? GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0)
                          : GetExtendedUdpTable(buffer.data(), &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
  if (error != NO_ERROR) return -1;
  // The tables keep the port in network byte order: 8080 (0x1F90) is compared as 0x901F on a
  // little-endian machine.
  const DWORD portField = htons(port);
  if (tcp) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      if (row.dwLocalAddr == LoopbackAddressField() && row.dwLocalPort == portField) return row.dwOwningPid;
    }
  } else {
    const auto* table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_UDPROW_OWNER_PID& row = table->table[i];
      if (row.dwLocalAddr == LoopbackAddressField() && row.dwLocalPort == portField) return row.dwOwningPid;
    }
  }
  return -1;
}

LoopbackSockets::LoopbackSockets() {
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  if (!started_) return;
  tcp_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  udp_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (tcp_ != INVALID_SOCKET) tcpPort_ = BindLoopback(tcp_);
  if (udp_ != INVALID_SOCKET) udpPort_ = BindLoopback(udp_);
  // Port 0 stands for a missing socket as well as a failed bind. Resetting the handle makes
  // Ready() false and keeps the destructor from closing it again.
  if (tcpPort_ == 0 || listen(tcp_, 1) != 0) {
    closesocket(tcp_);
    tcp_ = INVALID_SOCKET;
  }
  if (udpPort_ == 0) {
    closesocket(udp_);
    udp_ = INVALID_SOCKET;
  }
}

LoopbackSockets::~LoopbackSockets() {
  if (tcp_ != INVALID_SOCKET) closesocket(tcp_);
  if (udp_ != INVALID_SOCKET) closesocket(udp_);
  // Only a successful WSAStartup may be paired with a cleanup, and the sockets are closed before
  // it.
  if (started_) WSACleanup();
}

}  // namespace portlens_test
