// Built-in modules, loaded only by their full path in the system directory.
// Nothing is searched for and no file is ever loaded from disk.
#include <cctype>
#include <string>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"
#include "platform/kernel/seams.h"

namespace platform {
namespace {

std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// Folds '/' to '\', runs of separators to one and drops the blanks that end a
// name, so "C:\\system32", "C:\system32 " and "C:\system32" name the same
// directory, as the file system treats them.
std::string NormalisePath(const std::string& path) {
  std::string out;
  auto endName = [&out] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
  };
  for (char ch : path) {
    if (ch == '/') ch = '\\';
    if (ch == '\\') {
      endName();
      if (!out.empty() && out.back() == '\\') continue;
    }
    out += ch;
  }
  endName();
  return Lower(out);
}

bool IsAbsolute(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// The record for a path, or null when the path isn't a built-in module's full
// path in the system directory.
ModuleRecord* Resolve(const char* fileName) {
  KernelState& state = KernelState::Get();
  if (fileName == nullptr || !state.windowsDirectory) return nullptr;
  std::string path(fileName);
  if (!IsAbsolute(path) || path.find("..") != std::string::npos) return nullptr;
  std::string normal = NormalisePath(path);
  std::string systemDir = NormalisePath(*state.windowsDirectory + "\\system32\\");
  if (normal.compare(0, systemDir.size(), systemDir) != 0) return nullptr;
  std::string name = normal.substr(systemDir.size());
  if (name.empty() || name.find('\\') != std::string::npos) return nullptr;
  auto it = state.modules.find(name);
  return it == state.modules.end() ? nullptr : &it->second;
}

ModuleRecord* FromHandle(HMODULE module) {
  for (auto& entry : KernelState::Get().modules) {
    if (reinterpret_cast<HMODULE>(&entry.second) == module) return &entry.second;
  }
  return nullptr;
}

}  // namespace

namespace seams {

void SetExport(const char* module, const char* name, FARPROC fn) {
  auto& modules = KernelState::Get().modules;
  std::string key = Lower(module);
  ModuleRecord& record = modules[key];
  record.fileName = key;
  if (fn == nullptr) {
    record.exports.erase(name);
  } else {
    record.exports[name] = fn;
  }
}

void RemoveModule(const char* module) {
  KernelState& state = KernelState::Get();
  auto it = state.modules.find(Lower(module));
  if (it == state.modules.end()) return;
  state.accounting.moduleRefs -= it->second.refs;
  state.modules.erase(it);
}

}  // namespace seams
}  // namespace platform

using platform::KernelState;
using platform::ModuleRecord;

HMODULE LoadLibraryA(LPCSTR fileName) {
  ModuleRecord* record = platform::Resolve(fileName);
  if (record == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++record->refs;
  ++KernelState::Get().accounting.moduleRefs;
  return reinterpret_cast<HMODULE>(record);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  ModuleRecord* record = platform::FromHandle(module);
  if (record == nullptr || record->refs == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (procName == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  auto it = record->exports.find(procName);
  if (it == record->exports.end()) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return it->second;
}

BOOL FreeLibrary(HMODULE module) {
  ModuleRecord* record = platform::FromHandle(module);
  if (record == nullptr || record->refs == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  KernelState& state = KernelState::Get();
  if (state.freeLibraryFails) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --record->refs;
  --state.accounting.moduleRefs;
  return TRUE;
}
