#include "tools/snapshot_session.h"

#include <time.h>

#include <utility>

#include "tools/snapshot_report.h"
#include "tools/table_texts.h"

namespace {

const char kUnreadable[] = "cannot read the kernel's endpoint tables";

}  // namespace

SnapshotSession::SnapshotSession(const SnapshotOptions& options, std::ostream& notes)
    : m_options(options),
      m_notes(notes),
      m_inventory(options.NeedsRecords(), options.allNamespaces, options.NeedsTraffic()) {}

bool SnapshotSession::Ready(std::string* error) const { return m_inventory.Check(error) == InventoryStatus::kOk; }

bool SnapshotSession::WritePlain(std::ostream& out, std::string* error) {
  m_inventory.BeginTick();
  if (WriteSnapshotReport(out)) return true;
  *error = kUnreadable;
  return false;
}

bool SnapshotSession::Take(std::vector<SnapshotEndpoint>* endpoints, std::string* error) {
  endpoints->clear();
  m_inventory.BeginTick();
  const TableTexts tables;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  m_dumpTimeNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  std::vector<SnapshotEndpoint> taken;
  const InventoryStatus status = m_inventory.Collect(m_options.family, tables, &taken, error);
  for (const std::string& line : m_inventory.TakeSkipped()) m_notes << "portlens-snapshot: skipped " << line << '\n';
  if (status != InventoryStatus::kOk) return false;
  m_severalNamespaces = m_inventory.NamespacesRead() > 1;
  endpoints->reserve(taken.size());
  for (SnapshotEndpoint& endpoint : taken) {
    if (Matches(m_options.filter, endpoint)) endpoints->push_back(std::move(endpoint));
  }
  return true;
}
