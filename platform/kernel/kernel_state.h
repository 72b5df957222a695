// The layer's process-wide state: the emulated operating system's own tables.
// Internal to the layer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/kernel/accounting.h"
#include "platform/kernel/system_facts.h"
#include "platform/kernel/windef.h"

namespace platform {

// Anything a HANDLE can name. Closed through CloseHandle, which deletes it.
// Each kind names itself, so that a typed lookup is one comparison (a walk
// looks its snapshot up on every step).
class KernelObject {
 public:
  enum class Kind : uint8_t { kProcessSnapshot, kProcess };

  explicit KernelObject(Kind kind) : m_kind(kind) {}
  virtual ~KernelObject() = default;
  Kind ObjectKind() const { return m_kind; }

 private:
  Kind m_kind;
};

// Export names by length first: the names a module offers mostly differ in
// length, so a lookup seldom compares text.
struct ShorterName {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};

struct ModuleRecord {
  std::string fileName;  // lower case, e.g. "kernel32.dll"
  std::map<std::string, FARPROC, ShorterName> exports;
  long refs = 0;
};
using ModuleTable = std::map<std::string, ModuleRecord, std::less<>>;

class KernelState {
 public:
  // Inline: every kernel call asks for it, some more than once.
  static KernelState& Get() {
    static KernelState state;
    return state;
  }

  // Back to the shipped modules and facts, no handles and the live kernel
  // reader.
  void Reset();

  DWORD lastError = 0;
  SystemFacts facts;

  // Modules by lower-case file name; map nodes keep HMODULE values stable.
  ModuleTable modules;
  // The modules the libraries of the layer offered at start-up; Reset goes
  // back to these.
  ModuleTable builtinModules;

  // The path LoadLibraryA found last, exactly as given, and its record: a
  // program loads one module by one path for every lookup. Held in place, so
  // that a load allocates nothing; a longer path isn't kept. Whatever changes
  // the modules or the system directory calls ForgetLoads.
  struct LastLoad {
    char path[260];
    size_t length = 0;
    ModuleRecord* record = nullptr;
  } lastLoad;
  void ForgetLoads() { lastLoad.record = nullptr; }

  // Blocks of the process heap now allocated. Kept by Reset: their owners may
  // still free them.
  std::unordered_set<const void*> liveHeapBlocks;
  // The end-of-life actions of the live blocks that carry one
  // (SetBlockRelease). Kept by Reset with the blocks.
  std::unordered_map<const void*, std::function<void()>> blockReleases;

  // Handles: small multiples of kHandleStep, as the system's are, each the
  // place of its object in one table; a closed handle's place is reused.
  static constexpr uintptr_t kHandleStep = 4;
  HANDLE AddHandle(std::unique_ptr<KernelObject> object);
  KernelObject* Lookup(HANDLE handle) const {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || value % kHandleStep != 0 || value / kHandleStep > m_handles.size()) return nullptr;
    return m_handles[value / kHandleStep - 1].get();
  }
  bool Close(HANDLE handle);

  Accounting accounting;

 private:
  KernelState();
  ~KernelState();
  std::vector<std::unique_ptr<KernelObject>> m_handles;
  std::vector<size_t> m_freeHandles;
};

// Drops one reference FreeLibrary gives back; FALSE (and the last error
// set) for a handle that holds none.
BOOL ReleaseModule(HMODULE module);

// Typed handle lookup: null when the handle is not open or of another kind.
template <typename T>
T* LookupHandle(HANDLE handle) {
  KernelObject* object = KernelState::Get().Lookup(handle);
  return object != nullptr && object->ObjectKind() == T::kKind ? static_cast<T*>(object) : nullptr;
}

// Adds exports to a module of the system directory (made when new). Each
// library of the layer offers its own exports this way when the program
// starts; always true, so that it can initialise a variable.
bool OfferBuiltinExports(const char* fileName, std::map<std::string, FARPROC, std::less<>> exports);

// A live block of the process heap may carry one action, run when HeapFree
// frees it (after the memory is gone); setting another replaces it. Blocks
// the layer hands out use it to end what belongs to them. False, and nothing
// kept, for a block not live.
bool SetBlockRelease(const void* block, std::function<void()> release);

}  // namespace platform
