// The seven texts of an endpoint row as portlens-snapshot prints them, made
// here alone, whether from a table row as the window gets it or from a
// socket no table holds: the address in dotted decimal (inet_ntoa), the port
// as a number, the state's name as the TCP table gives it, and what a UDP
// row shows where a TCP row shows its remote end and state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace row_texts {

inline constexpr const char kTcp[] = "TCP";
inline constexpr const char kUdp[] = "UDP";
// A UDP row's remote address and remote port, and its status.
inline constexpr const char kUdpRemote[] = "*";
inline constexpr const char kUdpStatus[] = "LISTEN";

// A table row's port (network byte order in the low half) in host order.
uint16_t HostPort(uint32_t tablePort);
// address in network byte order. Neither text ever needs an escape.
void AppendAddress(uint32_t address, std::string* out);
void AppendPort(uint16_t port, std::string* out);
std::string AddressText(uint32_t address);
// The Status text: the TCP table's name of the state, or a UDP row's.
std::string StatusText(bool tcp, uint32_t tableState);

// Process, Protocol, Local Address, Local Port, Remote Address, Remote Port,
// Status. The remote end is a TCP row's alone.
std::array<std::string, 7> Cells(const std::string& process, bool tcp, const std::string& localAddress,
                                 uint16_t localPort, const std::optional<std::string>& remoteAddress,
                                 const std::optional<uint16_t>& remotePort, const std::string& status);

}  // namespace row_texts
