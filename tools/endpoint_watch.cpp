/*
 * Compares each tick's endpoints with those of the tick before and reports what was added, changed
 * or removed. Next builds a hash table over the new list, looks every endpoint up in the previous
 * table, and then keeps the new list and table for the next call. The table stores positions
 * rather than endpoints, so m_slots is valid only together with the m_last it was built for. Hash,
 * equality and sort key must agree on what makes two endpoints the same socket.
 */
#include "tools/endpoint_watch.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// Compares what may change while the socket stays the same; addresses, ports, status and process
// are covered by the cells.
bool SameFields(const SnapshotEndpoint& a, const SnapshotEndpoint& b) {
  return a.cells == b.cells && a.pid == b.pid && a.exe == b.exe && a.uid == b.uid && a.dualStack == b.dualStack &&
         a.netnsName == b.netnsName;
}

// Undoes the + 1 of Insert: low half 5 is position 4. The slot must not be free, as 0 would wrap
// around.
size_t PositionIn(uint64_t slot) { return static_cast<size_t>(slot & 0xFFFFFFFFu) - 1; }

// Slots for n endpoints: a power of two, at least twice n.
std::vector<uint64_t> EmptySlots(size_t n) {
  // For 20 endpoints the size goes 16, 32, 64. The power of two lets Probe use a mask, and the
  // free half guarantees that its loop ends.
  size_t size = 16;
  while (size < 2 * n) size *= 2;
  return std::vector<uint64_t>(size, 0);
}

}  // namespace

bool EndpointWatch::Key::operator<(const Key& o) const {
  return std::tie(netns, tcp, family, inode, localAddress, localPort, remoteAddress, remotePort) <
         std::tie(o.netns, o.tcp, o.family, o.inode, o.localAddress, o.localPort, o.remoteAddress, o.remotePort);
}

EndpointWatch::Key EndpointWatch::KeyOf(const SnapshotEndpoint& e) {
  Key key;
  key.netns = e.netns;
  key.tcp = e.tcp;
  key.family = e.family;
  key.inode = e.inode;
  // Only sockets without an inode need their addresses in the key; with an inode, an address
  // change is reported as a change and not as a removal and an addition.
  if (e.inode == 0) {
    key.localAddress = e.localAddress;
    key.localPort = e.localPort;
    key.remoteAddress = e.remoteAddress.value_or("");
    key.remotePort = e.remotePort.value_or(0);
  }
  return key;
}

uint64_t EndpointWatch::HashOf(const SnapshotEndpoint& e) {
  uint64_t hash = e.inode * 0x9E3779B97F4A7C15ull ^ e.netns;
  hash ^= static_cast<uint64_t>(e.tcp) << 1 ^ static_cast<uint64_t>(e.family) << 2;
  if (e.inode == 0) {
    const std::hash<std::string> text;
    // A missing remote address hashes like an empty one because SameSocket treats the two as
    // equal.
    hash ^= text(e.localAddress) * 31 + (e.remoteAddress ? text(*e.remoteAddress) : text(std::string()));
    hash ^= static_cast<uint64_t>(e.localPort) << 16 ^ static_cast<uint64_t>(e.remotePort.value_or(0)) << 32;
  }
  // Mixed, so that the low bits that pick a slot depend on all of them.
  hash ^= hash >> 31;
  hash *= 0xBF58476D1CE4E5B9ull;
  return hash ^ hash >> 29;
}

bool EndpointWatch::SameSocket(const SnapshotEndpoint& a, const SnapshotEndpoint& b) {
  if (a.inode != b.inode || a.netns != b.netns || a.tcp != b.tcp || a.family != b.family) return false;
  return a.inode != 0 || (a.localAddress == b.localAddress && a.localPort == b.localPort &&
                          a.remoteAddress.value_or("") == b.remoteAddress.value_or("") &&
                          a.remotePort.value_or(0) == b.remotePort.value_or(0));
}

size_t EndpointWatch::Probe(const std::vector<uint64_t>& slots, const std::vector<SnapshotEndpoint>& endpoints,
                            const SnapshotEndpoint& endpoint, uint64_t hash) {
  const size_t mask = slots.size() - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    const uint64_t slot = slots[s];
    // The stored high half of the hash is compared first, which spares most string comparisons.
    // Equal halves don't prove equality, so SameSocket decides.
    if (slot == 0 || (slot >> 32 == hash >> 32 && SameSocket(endpoints[PositionIn(slot)], endpoint))) return s;
  }
}

size_t EndpointWatch::Find(const std::vector<uint64_t>& slots, const std::vector<SnapshotEndpoint>& endpoints,
                           const SnapshotEndpoint& endpoint, uint64_t hash) {
  // Before the first tick there is no table, and the mask of an empty one would be useless.
  if (slots.empty()) return kNone;
  const uint64_t slot = slots[Probe(slots, endpoints, endpoint, hash)];
  return slot == 0 ? kNone : PositionIn(slot);
}

bool EndpointWatch::Insert(std::vector<uint64_t>* slots, const std::vector<SnapshotEndpoint>& endpoints, size_t i,
                           uint64_t hash) {
  uint64_t& slot = (*slots)[Probe(*slots, endpoints, endpoints[i], hash)];
  if (slot != 0) return false;
  // The high half keeps the hash and the low half the position plus one, so position 0 doesn't
  // look like a free slot. This needs positions that fit in 32 bits.
  slot = (hash >> 32 << 32) | (i + 1);
  return true;
}

std::vector<EndpointChange> EndpointWatch::Next(std::vector<SnapshotEndpoint> endpoints) {
  std::vector<EndpointChange> changes;
  std::vector<uint64_t> slots = EmptySlots(endpoints.size());
  std::vector<bool> seen(m_last.size(), false);
  // Stays empty unless a duplicate turns up, so the usual tick skips the rebuild below.
  std::vector<bool> repeated;
  for (size_t i = 0; i < endpoints.size(); ++i) {
    const SnapshotEndpoint& endpoint = endpoints[i];
    const uint64_t hash = HashOf(endpoint);
    if (!Insert(&slots, endpoints, i, hash)) {
      // Listed twice in one tick: once is enough.
      repeated.resize(endpoints.size(), false);
      repeated[i] = true;
      continue;
    }
    // The same hash serves both tables, since it depends on the endpoint and not on the table's
    // size.
    const size_t last = Find(m_slots, m_last, endpoint, hash);
    if (last == kNone) {
      changes.push_back({ChangeKind::kAdded, endpoint});
    } else {
      seen[last] = true;
      if (!SameFields(m_last[last], endpoint)) changes.push_back({ChangeKind::kChanged, endpoint});
    }
  }
  // What is left of the last tick is gone.
  std::vector<std::pair<Key, size_t>> removed;
  for (size_t p = 0; p < m_last.size(); ++p) {
    if (!seen[p]) removed.emplace_back(KeyOf(m_last[p]), p);
  }
  // Sorting by key makes the order of removals independent of the order in which the last tick
  // listed them.
  std::sort(removed.begin(), removed.end(),
            [](const std::pair<Key, size_t>& a, const std::pair<Key, size_t>& b) { return a.first < b.first; });
  // Moving out of m_last is possible only now that all lookups are done; it is replaced below.
  for (const auto& entry : removed) changes.push_back({ChangeKind::kRemoved, std::move(m_last[entry.second])});
  if (!repeated.empty()) {
    // The later listings go, and with them their positions.
    size_t kept = 0;
    for (size_t i = 0; i < endpoints.size(); ++i) {
      if (repeated[i]) continue;
      if (kept != i) endpoints[kept] = std::move(endpoints[i]);
      ++kept;
    }
    endpoints.resize(kept);
    // Closing the gaps shifts positions: in A, B, A, C the last endpoint moves from 3 to 2, and
    // its old slot would point past the end. Hence the table is built anew.
    slots = EmptySlots(kept);
    for (size_t i = 0; i < kept; ++i) Insert(&slots, endpoints, i, HashOf(endpoints[i]));
  }
  m_last = std::move(endpoints);
  m_slots = std::move(slots);
  return changes;
}
