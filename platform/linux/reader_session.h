// The kernel reader the layer reads processes and sockets through, and what
// belongs to it: the owner cache, the open table naming (table_naming.h) and
// the sockets of the tables handed out, while a caller keeps them
// (kept_tables.h). One per process: the endpoint tables, the process
// snapshots and the snapshot command share it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/helper_owners.h"
#include "platform/linux/kept_tables.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/table_naming.h"

namespace platform {

class OwnerCache;

class ReaderSession {
 public:
  static ReaderSession& Get();

  // The live kernel unless another reader was set.
  KernelReader& Reader();
  std::shared_ptr<const KernelReader> SharedReader();
  // nullptr goes back to the live kernel. The owner cache, the open naming
  // and the kept tables go with the old reader, and keeping stops.
  void SetReader(std::shared_ptr<KernelReader> reader);

  // Made on first use.
  OwnerCache& Owners();
  // The owner helper the owner cache asks from now on (the installed one,
  // when needed, unless set); the cache starts again.
  void SetOwnerHelper(std::string program, HelperOwners::Choice wanted);

  // Opens a naming of these owners, read through this reader, in place of
  // the one open. The handle ends it (EndNaming) if it is still open then.
  std::weak_ptr<TableNaming> OpenNaming(std::vector<uint32_t> owners, NamingProcesses processes);
  void EndNaming(const std::weak_ptr<TableNaming>& naming);
  // The open naming, or null.
  TableNaming* Naming() { return m_naming.get(); }

  // The sockets of the tables the IP helper hands out, while kept.
  KeptTables& Kept() { return m_kept; }

  // Back to the live kernel and the installed owner helper, with nothing
  // cached.
  void Reset();

 private:
  ReaderSession();
  ~ReaderSession();
  std::shared_ptr<KernelReader> m_reader;
  std::unique_ptr<OwnerCache> m_owners;
  std::shared_ptr<TableNaming> m_naming;
  KeptTables m_kept;
  std::string m_helperProgram = OwnerHelper::InstalledPath();
  HelperOwners::Choice m_helperWanted = &HelperOwners::WhenNeeded;
};

}  // namespace platform
