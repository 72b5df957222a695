// Reads the text tables /proc/net/tcp, tcp6, udp and udp6. Lines that don't
// have the expected shape are skipped; the rest become socket entries.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/linux/socket_entry.h"

namespace platform {

// family is AF_INET for tcp/udp and AF_INET6 for tcp6/udp6; it fixes the
// address width. Appends one entry per well-formed line. v6only stays false:
// these tables don't tell it.
void ParseProcNetTable(const std::string& text, int family, std::vector<SocketEntry>* entries);

// From the text of net/sockstat: the sockets in use plus the TCP connections
// in TIME_WAIT, which bounds the entries of either endpoint table of the
// moment (but for sockets opened meanwhile); 0 when the text tells neither.
size_t ParseSocketCountBound(const std::string& text);

}  // namespace platform
