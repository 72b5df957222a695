#include "tools/table_texts.h"

#include <vector>

#include "platform/inventory/owner_naming.h"
#include "platform/kernel/kernel32.h"
#include "process/process_names.h"
#include "process/system_paths.h"

namespace {

// A table as the IP helper hands it out, bound by name as the window binds it.
template <typename Table, typename Request>
Table* RequestTable(const char* exportName) {
  HMODULE module = LoadLibraryA(GetSystemLibraryPath("\\system32\\iphlpapi.dll"));
  if (module == NULL) return nullptr;
  auto request = reinterpret_cast<Request>(GetProcAddress(module, exportName));
  Table* table = NULL;
  if (request == NULL || request(&table, TRUE, GetProcessHeap(), 0, 2) != 0) table = NULL;
  FreeLibrary(module);
  return table;
}

// The distinct owners of a table, in the order its rows first show them,
// added to those already in names.
template <typename Table>
void AddOwners(const Table* table, std::unordered_map<DWORD, std::string>* names, std::vector<uint32_t>* order) {
  if (table == nullptr) return;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const DWORD pid = table->table[i].dwProcessId;
    if (names->try_emplace(pid).second) order->push_back(pid);
  }
}

// Names the owners in that order, each once, while the table requested last
// is the open one.
void NameOwners(const std::vector<uint32_t>& order, std::unordered_map<DWORD, std::string>* names) {
  owner_naming::Expect(order);
  for (uint32_t pid : order) (*names)[pid] = static_cast<const char*>(GetProcessName(pid));
}

}  // namespace

TableTexts::TableTexts() {
  // Both tables are had before any owner is named, so that an owner of both
  // is named once, with what a lookup for either table gives.
  std::vector<uint32_t> order;
  m_tcp = RequestTable<MIB_TCPEXTABLE, PFN_ALLOCATE_AND_GET_TCPEX_TABLE>("AllocateAndGetTcpExTableFromStack");
  AddOwners(m_tcp, &m_names[0], &order);
  m_namedApart = owner_naming::HelperNamedLastTable();
  if (m_namedApart) {
    NameOwners(order, &m_names[0]);
    order.clear();
  }
  m_udp = RequestTable<MIB_UDPEXTABLE, PFN_ALLOCATE_AND_GET_UDPEX_TABLE>("AllocateAndGetUdpExTableFromStack");
  if (m_namedApart) {
    AddOwners(m_udp, &m_names[1], &order);
    NameOwners(order, &m_names[1]);
    return;
  }
  // The UDP owners not named for TCP join the same list.
  AddOwners(m_udp, &m_names[0], &order);
  NameOwners(order, &m_names[0]);
}

TableTexts::~TableTexts() {
  if (m_tcp != nullptr) HeapFree(GetProcessHeap(), 0, m_tcp);
  if (m_udp != nullptr) HeapFree(GetProcessHeap(), 0, m_udp);
}

int32_t TableTexts::Rows(bool tcp) const {
  const DWORD rows = tcp ? (m_tcp ? m_tcp->dwNumEntries : 0) : (m_udp ? m_udp->dwNumEntries : 0);
  return static_cast<int32_t>(rows);
}

const std::string& TableTexts::Process(bool tcp, int32_t i) const {
  const DWORD pid = tcp ? m_tcp->table[i].dwProcessId : m_udp->table[i].dwProcessId;
  return m_names[tcp || !m_namedApart ? 0 : 1].at(pid);
}
