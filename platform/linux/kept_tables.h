// The sockets each endpoint table was made from, kept for a caller that
// shows more of them than the table does (the snapshot command). Only while
// it asks for them: otherwise a table request keeps nothing of its dumps.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/endpoint_source.h"
#include "platform/linux/socket_entry.h"

namespace platform {

// The sockets of a table's dumps, as they were read.
struct DumpedSockets {
  std::vector<SocketEntry> families[2];  // IPv4 sockets, IPv6 ones, each in kernel order
  bool fromText[2] = {};                 // read from /proc/net text, which doesn't tell IPV6_V6ONLY
  bool counters = false;                 // asked for: TCP sockets carry their tcp_info counters
};

class KeptTables {
 public:
  struct Table {
    std::vector<uint64_t> rowInodes;  // the socket of each row, in table order
    DumpedSockets sockets;
  };

  // Off also forgets what was kept, and stops the counting.
  void SetKeeping(bool keeping);
  bool Keeping() const { return m_keeping; }
  // Whether the TCP dumps of kept tables ask for each socket's counters.
  void SetCounting(bool counting) { m_counting = counting; }
  bool Counting() const { return m_counting; }
  void Forget();
  // The table just handed out and the sockets it was made from.
  void Keep(EndpointProtocol protocol, std::vector<uint64_t> rowInodes, DumpedSockets sockets);
  // The last table of that kind kept since Forget, or null.
  const Table* Of(EndpointProtocol protocol) const;

 private:
  bool m_keeping = false;
  bool m_counting = false;
  std::optional<Table> m_tables[2];  // TCP, UDP
};

}  // namespace platform
