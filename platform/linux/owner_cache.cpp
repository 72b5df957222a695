#include "platform/linux/owner_cache.h"

#include <utility>

namespace platform {

OwnerCache::OwnerCache(std::shared_ptr<const KernelReader> reader, std::string helperProgram,
                       HelperOwners::Choice helperWanted)
    : m_reader(std::move(reader)), m_owners(*m_reader), m_helper(*m_reader, std::move(helperProgram), helperWanted) {}

NamingProcesses OwnerCache::LastTableProcesses() {
  // The processes the owner search listed after the table was read; their
  // names are read when a snapshot first reaches them. When the helper found
  // the owners, the processes are listed now and the owners take the names
  // it read.
  NamingProcesses processes;
  if (!m_helper.AnsweredLast()) {
    processes.listed = m_owners.Listed();
    processes.listing = m_owners.Processes();
    processes.kernelThreads = m_owners.KernelThreads();
    return processes;
  }
  processes.listed = m_reader->ListProcesses(&processes.listing);
  if (processes.listed) AddNamedProcesses(m_helper.LastNames(), &processes.listing);
  processes.names = m_helper.LastNames();
  return processes;
}

}  // namespace platform
