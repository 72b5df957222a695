#include "tools/snapshot_session.h"

#include <array>
#include <utility>

#include "process/process_names.h"
#include "tools/snapshot_report.h"
#include "tools/table_texts.h"

namespace {

const char kUnreadable[] = "cannot read the kernel's endpoint tables";

}  // namespace

SnapshotSession::SnapshotSession(const SnapshotOptions& options, std::ostream& notes)
    : m_options(options), m_notes(notes), m_inventory(options.NeedsRecords(), options.allNamespaces) {}

bool SnapshotSession::Ready(std::string* error) const {
  return m_inventory.Check(error) == platform::InventoryStatus::kOk;
}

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
  std::vector<platform::EndpointRecord> records;
  const platform::InventoryStatus status = m_inventory.Collect(m_options.family, &records, error);
  for (const std::string& line : m_inventory.TakeSkipped()) m_notes << "portlens-snapshot: skipped " << line << '\n';
  if (status != platform::InventoryStatus::kOk) return false;

  // Sockets the window has no row for are named as a table names its owners.
  std::vector<uint32_t> pids;
  for (const platform::EndpointRecord& record : records) {
    if (record.windowRow < 0) pids.push_back(record.pid);
  }
  std::vector<CString> names;
  names.reserve(pids.size());
  {
    platform::EndpointInventory::Naming naming(m_inventory, pids);
    for (uint32_t pid : pids) names.push_back(GetProcessName(pid));
  }

  size_t named = 0;
  endpoints->reserve(records.size());
  std::array<std::string, 7> cells;
  for (platform::EndpointRecord& record : records) {
    std::array<std::string, 7>* rowCells = nullptr;
    const char* name = nullptr;
    if (record.windowRow >= 0) {
      if (record.windowRow >= tables.Rows(record.tcp)) {
        *error = kUnreadable;  // the tables and the layer's record of them disagree
        return false;
      }
      tables.Cells(record.tcp, record.windowRow, &cells);
      rowCells = &cells;
    } else {
      name = names[named++];
    }
    SnapshotEndpoint endpoint = MakeEndpoint(std::move(record), rowCells, name);
    if (Matches(m_options.filter, endpoint)) endpoints->push_back(std::move(endpoint));
  }
  return true;
}
