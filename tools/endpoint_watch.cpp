#include "tools/endpoint_watch.h"

#include <utility>

namespace {

bool SameFields(const SnapshotEndpoint& a, const SnapshotEndpoint& b) {
  return a.cells == b.cells && a.pid == b.pid && a.exe == b.exe && a.uid == b.uid && a.dualStack == b.dualStack &&
         a.netnsName == b.netnsName;
}

}  // namespace

EndpointWatch::Key EndpointWatch::KeyOf(const SnapshotEndpoint& e) {
  if (e.inode != 0) return Key(e.netns, e.tcp, e.family, e.inode, "", 0, "", 0);
  return Key(e.netns, e.tcp, e.family, 0, e.localAddress, e.localPort, e.remoteAddress.value_or(""),
             e.remotePort.value_or(0));
}

std::vector<EndpointChange> EndpointWatch::Next(const std::vector<SnapshotEndpoint>& endpoints) {
  std::vector<EndpointChange> changes;
  std::map<Key, SnapshotEndpoint> current;
  for (const SnapshotEndpoint& endpoint : endpoints) {
    Key key = KeyOf(endpoint);
    if (current.count(key)) continue;  // listed twice in one tick: once is enough
    auto last = m_last.find(key);
    if (last == m_last.end()) {
      changes.push_back({ChangeKind::kAdded, endpoint});
    } else if (!SameFields(last->second, endpoint)) {
      changes.push_back({ChangeKind::kChanged, endpoint});
    }
    current.emplace(std::move(key), endpoint);
  }
  for (auto& [key, endpoint] : m_last) {
    if (!current.count(key)) changes.push_back({ChangeKind::kRemoved, std::move(endpoint)});
  }
  m_last = std::move(current);
  return changes;
}
