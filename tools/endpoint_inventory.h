// What portlens-snapshot shows of each socket beyond the window's seven
// texts. The tables the window's request makes keep the sockets they were
// made from (uid, inode, IPv6 form, dual stack), so the kernel is asked
// once; the owners of sockets the tables leave out come from the layer's
// one owner search, and other network namespaces are read from inside.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/inventory/owner_identity.h"
#include "platform/inventory/table_sockets.h"
#include "tools/endpoint_view.h"
#include "tools/snapshot_options.h"

class TableTexts;

enum class InventoryStatus {
  kOk,
  kUnreadable,   // a table couldn't be read
  kNoPrivilege,  // other namespaces asked for without CAP_SYS_ADMIN
};

class EndpointInventory {
 public:
  // keeping: the tables keep their sockets for Collect while the inventory
  // lives. Without it they are made exactly as a plain run makes them.
  // traffic: their TCP dumps carry each socket's counters, and each owner's
  // cgroup is read once a tick (needs keeping).
  EndpointInventory(bool keeping, bool allNamespaces, bool traffic = false);

  // Checks what the options need before the first tick.
  InventoryStatus Check(std::string* error) const;
  // Before the window's tables refresh.
  void BeginTick();
  // The tick's endpoints, from the tables just had: of each namespace (the
  // own one first), the UDP ones, then the TCP ones; within a protocol the
  // window rows' endpoints in row order, then the others in kernel order.
  // The owners of the others are named as a table names its owners.
  InventoryStatus Collect(FamilyView view, const TableTexts& tables, std::vector<SnapshotEndpoint>* endpoints,
                          std::string* error);
  // How many network namespaces this tick's Collect read, the own one too.
  size_t NamespacesRead() const { return m_namespacesRead; }
  // Whether the owner helper named owners of this tick.
  bool HelperAnswered() const { return m_answers.helperAnswered; }
  // One line for each namespace Collect left out since the last call: a name
  // under /run/netns that isn't a network namespace, or a namespace that
  // couldn't be read. Each line is told once a run.
  std::vector<std::string> TakeSkipped();

 private:
  void AddOwnNamespace(bool tcp, FamilyView view, const TableTexts& tables,
                       const platform::inventory::TableSockets& sockets, std::vector<SnapshotEndpoint>* endpoints,
                       std::vector<size_t>* unowned);
  void AddOtherNamespaces(FamilyView view, std::vector<SnapshotEndpoint>* endpoints, std::vector<size_t>* unowned);
  void Skip(std::string line);
  void ResolveUnowned(const std::vector<size_t>& unowned, std::vector<SnapshotEndpoint>* endpoints);
  void NameUnowned(const std::vector<size_t>& unowned, std::vector<SnapshotEndpoint>* endpoints) const;
  void SetIdentity(SnapshotEndpoint* endpoint);

  std::optional<platform::inventory::KeepingTables> m_keeping;
  bool m_allNamespaces;
  bool m_traffic;
  platform::inventory::OwnerIdentities m_identities;  // this tick's
  platform::inventory::OwnerAnswers m_answers;        // this tick's
  uint64_t m_ownNamespace = 0;
  size_t m_namespacesRead = 0;
  std::map<uint64_t, std::string> m_named;
  std::vector<std::string> m_skipped;  // not yet taken
  std::set<std::string> m_told;
};
