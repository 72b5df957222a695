#include "tools/process_traffic.h"

#include <cmath>
#include <map>
#include <utility>

namespace {

void Add(std::optional<uint64_t>* sum, const std::optional<uint64_t>& value) {
  if (value) *sum = sum->value_or(0) + *value;
}

// What a counter grew by; a counter never falls, but a reused inode's might.
uint64_t Growth(uint64_t now, uint64_t before) { return now >= before ? now - before : 0; }

uint64_t PerSecond(uint64_t bytes, int64_t ns) {
  return ns > 0 ? static_cast<uint64_t>(std::llround(static_cast<double>(bytes) * 1e9 / static_cast<double>(ns))) : 0;
}

}  // namespace

std::vector<ProcessRecord> ProcessTraffic::Next(const std::vector<SnapshotEndpoint>& endpoints, int64_t dumpTimeNs) {
  std::map<uint32_t, size_t> byPid;
  std::vector<ProcessRecord> records;
  std::optional<size_t> unowned;
  std::vector<Sent> growth;  // since the last snapshot, of each record
  std::unordered_map<SocketKey, Sent, SocketHash> now;
  now.reserve(m_last.size());
  // The record of the endpoint's owner, made by its first endpoint.
  auto recordOf = [&](const SnapshotEndpoint& e) {
    const size_t next = records.size();
    size_t at = next;
    if (e.pid) {
      at = byPid.emplace(*e.pid, next).first->second;
    } else {
      if (!unowned) unowned = next;
      at = *unowned;
    }
    if (at == next) {
      ProcessRecord record;
      record.pid = e.pid;
      record.process = e.process;
      record.exe = e.exe;
      record.uid = e.uid;
      record.unit = e.unit;
      record.container = e.container;
      records.push_back(std::move(record));
      growth.emplace_back();
    }
    return at;
  };
  for (const SnapshotEndpoint& e : endpoints) {
    const size_t at = recordOf(e);
    ProcessRecord& record = records[at];
    ++record.endpoints;
    if (!e.tcp || e.status == "LISTEN") ++record.listening;
    if (!e.tcp || (!e.bytesSent && !e.bytesReceived)) continue;
    const Sent sent{e.bytesSent.value_or(0), e.bytesReceived.value_or(0)};
    // A socket listed twice counts once.
    if (e.inode != 0 && !now.emplace(SocketKey{e.netns, e.inode}, sent).second) continue;
    Add(&record.bytesSent, e.bytesSent);
    Add(&record.bytesReceived, e.bytesReceived);
    // Sockets of both snapshots count what they grew by; one that opened
    // since counts from 0, and one that closed since counts no more.
    Sent before;
    auto last = e.inode != 0 ? m_last.find(SocketKey{e.netns, e.inode}) : m_last.end();
    if (last != m_last.end()) before = last->second;
    growth[at].sent += Growth(sent.sent, before.sent);
    growth[at].received += Growth(sent.received, before.received);
  }
  if (m_lastTimeNs) {
    for (size_t i = 0; i < records.size(); ++i) {
      records[i].sendRate = PerSecond(growth[i].sent, dumpTimeNs - *m_lastTimeNs);
      records[i].receiveRate = PerSecond(growth[i].received, dumpTimeNs - *m_lastTimeNs);
    }
  }
  m_last = std::move(now);
  m_lastTimeNs = dumpTimeNs;
  // By pid, the one without an owner last.
  std::vector<ProcessRecord> ordered;
  ordered.reserve(records.size());
  for (const auto& [pid, at] : byPid) ordered.push_back(std::move(records[at]));
  if (unowned) ordered.push_back(std::move(records[*unowned]));
  return ordered;
}
