#include "tools/endpoint_watch.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

namespace {

bool SameFields(const SnapshotEndpoint& a, const SnapshotEndpoint& b) {
  return a.cells == b.cells && a.pid == b.pid && a.exe == b.exe && a.uid == b.uid && a.dualStack == b.dualStack &&
         a.netnsName == b.netnsName;
}

}  // namespace

bool EndpointWatch::Key::operator==(const Key& o) const {
  return std::tie(netns, tcp, family, inode, localAddress, localPort, remoteAddress, remotePort) ==
         std::tie(o.netns, o.tcp, o.family, o.inode, o.localAddress, o.localPort, o.remoteAddress, o.remotePort);
}

bool EndpointWatch::Key::operator<(const Key& o) const {
  return std::tie(netns, tcp, family, inode, localAddress, localPort, remoteAddress, remotePort) <
         std::tie(o.netns, o.tcp, o.family, o.inode, o.localAddress, o.localPort, o.remoteAddress, o.remotePort);
}

size_t EndpointWatch::KeyHash::operator()(const Key& key) const {
  size_t hash = std::hash<uint64_t>()(key.inode * 0x9E3779B97F4A7C15ull ^ key.netns);
  hash ^= static_cast<size_t>(key.tcp) << 1 ^ static_cast<size_t>(key.family) << 2;
  if (key.inode == 0) {
    hash ^= std::hash<std::string>()(key.localAddress) * 31 + std::hash<std::string>()(key.remoteAddress);
    hash ^= static_cast<size_t>(key.localPort) << 16 ^ static_cast<size_t>(key.remotePort) << 32;
  }
  return hash;
}

EndpointWatch::Key EndpointWatch::KeyOf(const SnapshotEndpoint& e) {
  Key key;
  key.netns = e.netns;
  key.tcp = e.tcp;
  key.family = e.family;
  key.inode = e.inode;
  if (e.inode == 0) {
    key.localAddress = e.localAddress;
    key.localPort = e.localPort;
    key.remoteAddress = e.remoteAddress.value_or("");
    key.remotePort = e.remotePort.value_or(0);
  }
  return key;
}

std::vector<EndpointChange> EndpointWatch::Next(std::vector<SnapshotEndpoint> endpoints) {
  std::vector<EndpointChange> changes;
  std::unordered_map<Key, SnapshotEndpoint, KeyHash> current;
  current.reserve(endpoints.size());
  for (SnapshotEndpoint& endpoint : endpoints) {
    Key key = KeyOf(endpoint);
    auto last = m_last.find(key);
    if (last == m_last.end()) {
      // Listed twice in one tick: once is enough.
      auto [now, first] = current.try_emplace(std::move(key), std::move(endpoint));
      if (first) changes.push_back({ChangeKind::kAdded, now->second});
      continue;
    }
    // The last tick's node carries the endpoint on, without a new one.
    auto node = m_last.extract(last);
    const bool same = SameFields(node.mapped(), endpoint);
    node.mapped() = std::move(endpoint);
    auto now = current.insert(std::move(node)).position;
    if (!same) changes.push_back({ChangeKind::kChanged, now->second});
  }
  // What is left of the last tick is gone.
  std::vector<std::pair<Key, SnapshotEndpoint>> removed;
  removed.reserve(m_last.size());
  for (auto& entry : m_last) removed.emplace_back(entry.first, std::move(entry.second));
  std::sort(removed.begin(), removed.end(),
            [](const std::pair<Key, SnapshotEndpoint>& a, const std::pair<Key, SnapshotEndpoint>& b) {
              return a.first < b.first;
            });
  for (auto& entry : removed) changes.push_back({ChangeKind::kRemoved, std::move(entry.second)});
  m_last = std::move(current);
  return changes;
}
