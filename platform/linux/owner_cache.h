// What the layer keeps between endpoint-table requests to name owners
// quickly: the socket owners and the owner helper, and the sizes of the last
// tables. It belongs to the kernel reader it reads through: made on the first
// table request, dropped when the reader is replaced (on the live system it
// lives as long as the program).
//
// The one rule for everything in it: a cached fact is used only for the same
// process (pid and /proc directory inode), and only once this request's own
// reads confirm it; anything they can't confirm is read again before the
// table is handed out. So after every request each owner and each name is
// what an uncached read of the same machine gives (socket_owners.h says how
// owners are confirmed; names are read again for every table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/helper_owners.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/socket_owners.h"
#include "platform/linux/table_naming.h"

namespace platform {

class OwnerCache {
 public:
  // The owner helper is the installed one, asked when needed, unless said.
  explicit OwnerCache(std::shared_ptr<const KernelReader> reader,
                      std::string helperProgram = OwnerHelper::InstalledPath(),
                      HelperOwners::Choice helperWanted = &HelperOwners::WhenNeeded);

  SocketOwnerResolver& Owners() { return m_owners; }
  // The owner helper, for a process that can't read other users' owners.
  HelperOwners& Helper() { return m_helper; }

  // The processes the owners of the table just made were found among, for
  // the naming of that table (table_naming.h).
  NamingProcesses LastTableProcesses();

  // Entries of the last table of each kind, to size the next one at once,
  // and whether there was one (the first is sized from the kernel's count).
  size_t lastEntries[2] = {};
  bool tableMade[2] = {};

 private:
  std::shared_ptr<const KernelReader> m_reader;
  SocketOwnerResolver m_owners;
  HelperOwners m_helper;
};

}  // namespace platform
