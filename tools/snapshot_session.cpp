/*
 * Produces the ticks of a run from one EndpointInventory, which is told of each tick before the
 * tables are requested. WritePlain sends the report directly to the stream, while Take gathers
 * endpoint records and filters them.
 */
#include "tools/snapshot_session.h"

#include <time.h>

#include <algorithm>
#include <utility>

#include "tools/snapshot_report.h"
#include "tools/table_texts.h"

namespace {

const char kUnreadable[] = "cannot read the kernel's endpoint tables";

}  // namespace

// The options and the notes stream are held by reference and must outlive the session.
SnapshotSession::SnapshotSession(const SnapshotOptions& options, std::ostream& notes)
    : m_options(options),
      m_notes(notes),
      m_inventory(options.NeedsRecords(), options.allNamespaces, options.NeedsTraffic()) {}

bool SnapshotSession::Ready(std::string* error) const { return m_inventory.Check(error) == InventoryStatus::kOk; }

bool SnapshotSession::WritePlain(std::ostream& out, std::string* error) {
  m_inventory.BeginTick();
  // On failure the heading and the rows that were had are already written.
  if (WriteSnapshotReport(out)) return true;
  *error = kUnreadable;
  return false;
}

bool SnapshotSession::Take(std::vector<SnapshotEndpoint>* endpoints, std::string* error) {
  endpoints->clear();
  m_inventory.BeginTick();
  const TableTexts tables;
  timespec now;
  // Read once the TableTexts constructor has requested both tables, and before Collect runs.
  clock_gettime(CLOCK_MONOTONIC, &now);
  m_dumpTimeNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  const InventoryStatus status = m_inventory.Collect(m_options.family, tables, endpoints, error);
  // Skipped namespaces are noted even when Collect failed.
  for (const std::string& line : m_inventory.TakeSkipped()) m_notes << "portlens-snapshot: skipped " << line << '\n';
  if (status != InventoryStatus::kOk) {
    // A failed tick leaves no partial list behind.
    endpoints->clear();
    return false;
  }
  m_severalNamespaces = m_inventory.NamespacesRead() > 1;
  // In place: a second list of every endpoint would cost its memory again.
  if (m_options.filter.Any()) {
    endpoints->erase(std::remove_if(endpoints->begin(), endpoints->end(),
                                    [this](const SnapshotEndpoint& e) { return !Matches(m_options.filter, e); }),
                     endpoints->end());
  }
  return true;
}
