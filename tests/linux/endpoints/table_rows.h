// Reads the table blocks byte by byte at the offsets the system code uses,
// into one text per entry: "<state> <local>:<port> <remote>:<port> pid <pid>".
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/iphlpapi/iphlpapi.h"

namespace endpoint_test {

std::vector<std::string> TcpRows(const MIB_TCPEXTABLE* table);
// "<local>:<port> pid <pid>"
std::vector<std::string> UdpRows(const MIB_UDPEXTABLE* table);

// The rows of our own sockets, given all their local endpoints
// ("127.0.0.1:80"): a UDP row by its local endpoint, a TCP row when both ends
// are ours (or the remote is 0.0.0.0:0), so another process reusing one of
// our ports towards elsewhere is left out.
std::vector<std::string> WithLocal(const std::vector<std::string>& rows, const std::set<std::string>& locals);

// A row without its " pid N" tail.
std::string WithoutPid(const std::string& row);

}  // namespace endpoint_test
