#include "tools/snapshot_session.h"

#include "process/process_names.h"
#include "tools/snapshot_report.h"

namespace {

const char kUnreadable[] = "cannot read the kernel's endpoint tables";

// Rows live from a refresh to the end of the tick, as in the window.
class RowsOfTick {
 public:
  RowsOfTick(CTCPTable& tcp, CUDPClass& udp) : m_tcp(tcp), m_udp(udp) {
    m_tcp.Refresh();
    m_udp.Refresh();
  }
  ~RowsOfTick() {
    m_tcp.ReleaseRows();
    m_udp.ReleaseRows();
  }
  RowsOfTick(const RowsOfTick&) = delete;
  RowsOfTick& operator=(const RowsOfTick&) = delete;

  // Row i of a protocol's table, or null when there is none.
  const CEndpointRow* Row(bool tcp, int32_t i) const {
    const int32_t count = tcp ? m_tcp.m_nRows : m_udp.m_nRows;
    if (i < 0 || i >= count) return nullptr;
    return tcp ? &m_tcp.m_pRows[i] : &m_udp.m_pRows[i];
  }

 private:
  CTCPTable& m_tcp;
  CUDPClass& m_udp;
};

}  // namespace

SnapshotSession::SnapshotSession(const SnapshotOptions& options)
    : m_options(options), m_inventory(options.NeedsRecords(), options.allNamespaces) {}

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
  RowsOfTick rows(m_tcp, m_udp);
  std::vector<platform::EndpointRecord> records;
  if (m_inventory.Collect(m_options.family, &records, error) != platform::InventoryStatus::kOk) return false;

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
  for (const platform::EndpointRecord& record : records) {
    const CEndpointRow* row = nullptr;
    const char* name = nullptr;
    if (record.windowRow >= 0) {
      row = rows.Row(record.tcp, record.windowRow);
      if (row == nullptr) {
        *error = kUnreadable;  // the table and its rows disagree: the rows ran out of memory
        return false;
      }
    } else {
      name = names[named++];
    }
    SnapshotEndpoint endpoint = MakeEndpoint(record, row, name);
    if (Matches(m_options.filter, endpoint)) endpoints->push_back(std::move(endpoint));
  }
  return true;
}
