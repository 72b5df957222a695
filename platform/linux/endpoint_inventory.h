// What the snapshot command shows of each socket beyond the window's seven
// texts, gathered by the window's own layer and caches: the tables the
// window's request makes are told their sockets (uid, inode, IPv6 form,
// dual stack) without asking the kernel twice, the owners of sockets the
// tables leave out are found by the same owner search, and other network
// namespaces are read from inside.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/helper_owners.h"
#include "platform/linux/owner_helper.h"

namespace platform {

class EndpointTap;
class SocketOwnerResolver;
class TableNaming;

enum class FamilyView {
  kIpv4,  // the window's rows
  kIpv6,  // every IPv6 socket but IPv4-mapped ones; dual-stack ones as ::
  kAll,   // each socket once: IPv4 and IPv4-mapped as 4, the rest as 6
};

struct EndpointRecord {
  bool tcp = false;
  int family = 4;
  // The window row of the same socket (of its protocol's table), or -1.
  int32_t windowRow = -1;
  // The record is that row as the window shows it: its texts are the row's.
  bool windowView = false;
  std::string localAddress;
  uint16_t localPort = 0;
  std::string remoteAddress;  // TCP only
  uint16_t remotePort = 0;
  uint32_t tableState = 0;  // TCP: the table's state number
  uint32_t pid = 0;         // 0: unknown
  std::optional<std::string> exe;
  uint32_t uid = 0;
  uint64_t inode = 0;
  uint64_t netns = 0;
  std::optional<std::string> netnsName;
  bool dualStack = false;
};

enum class InventoryStatus {
  kOk,
  kUnreadable,   // a table couldn't be read
  kNoPrivilege,  // other namespaces asked for without CAP_SYS_ADMIN
};

class EndpointInventory {
 public:
  // Puts a recording reader in front of the layer's reader, for as long as
  // the inventory lives. Without recording it passes every read on and keeps
  // nothing, so the tables are made exactly as a plain run makes them.
  // The owners the tables leave out come from the owner helper where the
  // window's would: the installed helper, when needed.
  EndpointInventory(bool recording, bool allNamespaces, std::string helperProgram = OwnerHelper::InstalledPath(),
                    HelperOwners::Choice helperWanted = &HelperOwners::WhenNeeded);
  ~EndpointInventory();
  EndpointInventory(const EndpointInventory&) = delete;
  EndpointInventory& operator=(const EndpointInventory&) = delete;

  // Checks what the options need before the first tick.
  InventoryStatus Check(std::string* error) const;
  // Before the window's tables refresh.
  void BeginTick();
  // The tick's records: of each namespace (the own one first), the UDP ones,
  // then the TCP ones; within a protocol the window rows' records in row
  // order, then the others in kernel order.
  InventoryStatus Collect(FamilyView view, std::vector<EndpointRecord>* records, std::string* error);
  // Whether the owner helper named owners of this tick.
  bool HelperAnswered() const { return m_helperAnswered; }
  // One line for each namespace Collect left out since the last call: a name
  // under /run/netns that isn't a network namespace, or a namespace that
  // couldn't be read. Each line is told once a run.
  std::vector<std::string> TakeSkipped();

  // The table just handed out is about to have its owners named once each,
  // in this order (TableNaming::Expect).
  static void ExpectOwnerNames(std::vector<uint32_t> pids);
  // Whether the owner helper found the owners of the table handed out last:
  // the names it told hold for that table alone.
  static bool HelperNamedLastTable();

  // While one lives, process-name lookups for the given pids, made in that
  // order, share one process list as a table's lookups do: it opens a
  // TableNaming of those pids and ends it when it goes.
  class Naming {
   public:
    Naming(const EndpointInventory& inventory, std::vector<uint32_t> pids);
    ~Naming();
    Naming(const Naming&) = delete;
    Naming& operator=(const Naming&) = delete;

   private:
    std::weak_ptr<TableNaming> m_naming;
  };

 private:
  void AddOwnNamespace(bool tcp, FamilyView view, std::vector<EndpointRecord>* records, std::vector<size_t>* unowned);
  void AddOtherNamespaces(FamilyView view, std::vector<EndpointRecord>* records, std::vector<size_t>* unowned);
  void Skip(std::string line);
  void ResolveUnowned(const std::vector<size_t>& unowned, std::vector<EndpointRecord>* records);
  void ReadExecutables(std::vector<EndpointRecord>* records) const;

  std::shared_ptr<EndpointTap> m_tap;
  // Owners of the sockets the tables leave out, by the same search the
  // window's owners come from, with caches of its own.
  std::unique_ptr<SocketOwnerResolver> m_owners;
  // Asked first, as the window's tables ask theirs, when this user can't
  // read other users' descriptors.
  std::unique_ptr<HelperOwners> m_helper;
  bool m_allNamespaces;
  bool m_ownersAsked = false;  // this tick
  bool m_helperAnswered = false;
  std::unordered_map<uint32_t, std::string> m_helperNames;  // this tick's
  uint64_t m_ownNamespace = 0;
  std::map<uint64_t, std::string> m_named;
  std::vector<std::string> m_skipped;  // not yet taken
  std::set<std::string> m_told;
};

}  // namespace platform
