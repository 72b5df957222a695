// The kernel reader the layer reads processes and sockets through, and the
// owner cache that belongs to it. One per process: the endpoint tables, the
// process snapshots and the snapshot command share it.
#pragma once

#include <memory>

#include "platform/linux/kernel_reader.h"

namespace platform {

class OwnerCache;

class ReaderSession {
 public:
  static ReaderSession& Get();

  // The live kernel unless another reader was set.
  KernelReader& Reader();
  std::shared_ptr<const KernelReader> SharedReader();
  // nullptr goes back to the live kernel. The owner cache goes with the old
  // reader.
  void SetReader(std::shared_ptr<KernelReader> reader);

  // Made on first use.
  OwnerCache& Owners();
  OwnerCache* OwnerCacheIfMade() { return m_owners.get(); }

  // Back to the live kernel with nothing cached.
  void Reset();

 private:
  ReaderSession();
  ~ReaderSession();
  std::shared_ptr<KernelReader> m_reader;
  std::unique_ptr<OwnerCache> m_owners;
};

}  // namespace platform
