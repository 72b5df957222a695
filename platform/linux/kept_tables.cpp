/*
 * Holds at most one table per protocol, in slot 0 for TCP and slot 1 for UDP, each replaced whole
 * by the next Keep.
 */
#include "platform/linux/kept_tables.h"

#include <utility>

namespace platform {
namespace {

size_t Index(EndpointProtocol protocol) { return protocol == EndpointProtocol::kTcp ? 0 : 1; }

}  // namespace

void KeptTables::SetKeeping(bool keeping) {
  m_keeping = keeping;
  if (!keeping) {
    m_counting = false;
    Forget();
  }
}

void KeptTables::Forget() {
  for (auto& table : m_tables) table.reset();
}

void KeptTables::Keep(EndpointProtocol protocol, std::vector<uint64_t> rowInodes, DumpedSockets sockets) {
  m_tables[Index(protocol)] = Table{std::move(rowInodes), std::move(sockets)};
}

const KeptTables::Table* KeptTables::Of(EndpointProtocol protocol) const {
  const auto& table = m_tables[Index(protocol)];
  // Points into the slot itself, so it must not be used after Forget or SetKeeping(false).
  return table ? &*table : nullptr;
}

}  // namespace platform
