// The kernel reader the layer reads processes and sockets through, and what
// belongs to it: the owner cache, the open table naming (table_naming.h) and
// the observer of the tables handed out. One per process: the endpoint
// tables, the process snapshots and the snapshot command share it.
#pragma once

#include <memory>
#include <vector>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/table_naming.h"

namespace platform {

class OwnerCache;
class TableObserver;

class ReaderSession {
 public:
  static ReaderSession& Get();

  // The live kernel unless another reader was set.
  KernelReader& Reader();
  std::shared_ptr<const KernelReader> SharedReader();
  // nullptr goes back to the live kernel. The owner cache, the open naming
  // and the observer go with the old reader.
  void SetReader(std::shared_ptr<KernelReader> reader);

  // Made on first use.
  OwnerCache& Owners();

  // Opens a naming of these owners, read through this reader, in place of
  // the one open. The handle ends it (EndNaming) if it is still open then.
  std::weak_ptr<TableNaming> OpenNaming(std::vector<uint32_t> owners, NamingProcesses processes);
  void EndNaming(const std::weak_ptr<TableNaming>& naming);
  // The open naming, or null.
  TableNaming* Naming() { return m_naming.get(); }

  // The one shown each table the IP helper hands out, until it is set
  // again or the reader changes; null: nobody.
  void SetTableObserver(const TableObserver* observer) { m_observer = observer; }
  const TableObserver* Observer() const { return m_observer; }

  // Back to the live kernel with nothing cached.
  void Reset();

 private:
  ReaderSession();
  ~ReaderSession();
  std::shared_ptr<KernelReader> m_reader;
  std::unique_ptr<OwnerCache> m_owners;
  std::shared_ptr<TableNaming> m_naming;
  const TableObserver* m_observer = nullptr;
};

}  // namespace platform
