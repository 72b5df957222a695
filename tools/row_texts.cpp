/*
 * Turns raw table values into the texts of an endpoint row, with Cells joining them into seven
 * fields. The Append functions add to the caller's string, so one buffer can take several texts.
 */
#include "tools/row_texts.h"

#include <charconv>
#include <utility>

#include "platform/winsock/winsock.h"
#include "snapshot/tcp_table.h"

namespace row_texts {

// On a little-endian machine port 80 is stored as 0x5000, which ntohs turns back into 80.
uint16_t HostPort(uint32_t tablePort) { return ntohs(static_cast<uint16_t>(tablePort & 0xFFFF)); }

void AppendAddress(uint32_t address, std::string* out) {
  in_addr in;
  in.s_addr = address;
  // Copied at once, because inet_ntoa's buffer is reused by its next call.
  out->append(inet_ntoa(in));
}

void AppendPort(uint16_t port, std::string* out) {
  char text[8];
  out->append(text, std::to_chars(text, text + sizeof text, port).ptr);
}

std::string AddressText(uint32_t address) {
  std::string text;
  AppendAddress(address, &text);
  return text;
}

std::string StatusText(bool tcp, uint32_t tableState) {
  return tcp ? std::string(static_cast<const char*>(CTCPTable::TcpStateName(tableState))) : kUdpStatus;
}

std::array<std::string, 7> Cells(const std::string& process, bool tcp, const std::string& localAddress,
                                 uint16_t localPort, const std::optional<std::string>& remoteAddress,
                                 const std::optional<uint16_t>& remotePort, const std::string& status) {
  std::string local;
  AppendPort(localPort, &local);
  std::string remote = kUdpRemote;
  // A TCP row without a remote end shows an empty address and port 0.
  if (tcp) {
    remote.clear();
    AppendPort(remotePort.value_or(0), &remote);
  }
  return {process,
          tcp ? kTcp : kUdp,
          localAddress,
          std::move(local),
          tcp ? remoteAddress.value_or("") : kUdpRemote,
          std::move(remote),
          status};
}

}  // namespace row_texts
