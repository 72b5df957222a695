// The layer's process-wide state: the emulated operating system's own tables.
// Internal to the layer.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/kernel/accounting.h"
#include "platform/kernel/windef.h"
#include "platform/linux/kernel_reader.h"

namespace platform {

class OwnerCache;

// Anything a HANDLE can name. Closed through CloseHandle, which deletes it.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

struct ModuleRecord {
  std::string fileName;  // lower case, e.g. "kernel32.dll"
  std::map<std::string, FARPROC, std::less<>> exports;
  long refs = 0;
};
using ModuleTable = std::map<std::string, ModuleRecord, std::less<>>;

class KernelState {
 public:
  static KernelState& Get();

  // The fixed facts of the emulated system. Documented in the README.
  static constexpr const char* kWindowsDirectory = "C:\\WINDOWS";
  static constexpr DWORD kMajorVersion = 5;
  static constexpr DWORD kMinorVersion = 1;
  static constexpr DWORD kBuildNumber = 2600;

  void Reset();

  std::optional<std::string> windowsDirectory;
  DWORD majorVersion = kMajorVersion;
  bool freeLibraryFails = false;
  DWORD lastError = 0;

  // Modules by lower-case file name; map nodes keep HMODULE values stable.
  ModuleTable modules;
  // The system directory as LoadLibraryA compares paths with it, and the
  // Windows directory it was made from.
  std::string systemDirKey;
  std::optional<std::string> systemDirKeySource;

  KernelReader& Reader();
  std::shared_ptr<const KernelReader> SharedReader();
  void SetReader(std::shared_ptr<KernelReader> reader);
  // Owners and names kept between endpoint-table requests; made on first
  // use and dropped with the reader they read through.
  OwnerCache& Owners();
  OwnerCache* OwnerCacheIfMade() { return m_owners.get(); }

  // Blocks of the process heap now allocated. Kept by Reset: their owners may
  // still free them.
  std::unordered_set<const void*> liveHeapBlocks;

  // Handles.
  HANDLE AddHandle(std::unique_ptr<KernelObject> object);
  KernelObject* Lookup(HANDLE handle) const;
  bool Close(HANDLE handle);

  Accounting accounting;

 private:
  KernelState();
  ~KernelState();
  std::shared_ptr<KernelReader> m_reader;
  std::unique_ptr<OwnerCache> m_owners;
  std::unordered_set<KernelObject*> m_handles;
};

// Typed handle lookup: null when the handle is not open or of another kind.
template <typename T>
T* LookupHandle(HANDLE handle) {
  return dynamic_cast<T*>(KernelState::Get().Lookup(handle));
}

// The built-in modules with their default exports.
ModuleTable BuiltinModules();

}  // namespace platform
