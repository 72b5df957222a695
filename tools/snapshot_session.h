// The tables and layer objects one portlens-snapshot run reads through, kept
// for all its snapshots as the window keeps them for all its ticks.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/endpoint_inventory.h"
#include "tools/endpoint_view.h"
#include "tools/snapshot_options.h"

class SnapshotSession {
 public:
  // Lines about namespaces a tick leaves out go to notes.
  SnapshotSession(const SnapshotOptions& options, std::ostream& notes);

  // Whether the options can be met (privileges); else *error says why.
  bool Ready(std::string* error) const;
  // The window's rows as a plain run prints them, straight from the tables.
  bool WritePlain(std::ostream& out, std::string* error);
  // The endpoints of one tick that pass the filter, in output order.
  bool Take(std::vector<SnapshotEndpoint>* endpoints, std::string* error);
  // Of the last Take: the monotonic time its tables were read, in ns, and
  // whether it read more than one network namespace.
  int64_t DumpTimeNs() const { return m_dumpTimeNs; }
  bool SeveralNamespaces() const { return m_severalNamespaces; }

 private:
  const SnapshotOptions& m_options;
  std::ostream& m_notes;
  EndpointInventory m_inventory;
  int64_t m_dumpTimeNs = 0;
  bool m_severalNamespaces = false;
};
