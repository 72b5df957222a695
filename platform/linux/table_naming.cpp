#include "platform/linux/table_naming.h"

#include <utility>

namespace platform {

TableNaming::TableNaming(std::shared_ptr<const KernelReader> reader, std::vector<uint32_t> owners,
                         NamingProcesses processes)
    : m_reader(std::move(reader)), m_owners(std::move(owners)), m_processes(std::move(processes)) {}

void TableNaming::Expect(std::vector<uint32_t> owners) {
  m_owners = std::move(owners);
  m_turn = 0;
}

std::shared_ptr<const ProcessList> TableNaming::NextWalk(size_t* first) {
  *first = kListOrder;
  // A walk takes its turn even without the list, so that the turns after it
  // stay their entries': a turn out of step would walk an owner that is a
  // process as if it were none.
  const size_t turn = m_turn++;
  if (!m_list) {
    m_list = m_processes.listed
                 ? ProcessList::OnDemand(m_reader, m_processes.listing, m_processes.names, m_processes.kernelThreads)
                 : ProcessList::Read(*m_reader);
    if (!m_list) return nullptr;
    m_positions.reserve(m_list->Size());
    for (size_t i = 0; i < m_list->Size(); ++i) m_positions.emplace(m_list->PidAt(i), i);
  }
  if (turn < m_owners.size()) {
    auto it = m_positions.find(m_owners[turn]);
    // Reading the owner now rather than when the walk reaches it changes
    // nothing: the walk reads it first.
    *first = it != m_positions.end() && m_list->At(it->second) != nullptr ? it->second : kOwnerless;
  }
  return m_list;
}

}  // namespace platform
