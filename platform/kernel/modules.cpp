// Built-in modules, loaded only by their full path in the system directory.
// Nothing is searched for and no file is ever loaded from disk.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"

namespace platform {
namespace {

// ASCII only, whatever the locale: module paths compare as the file system
// compares them, and this runs for every name looked up.
char LowerChar(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Folds '/' to '\', runs of separators to one and drops the blanks that end a
// name, so "C:\\system32", "C:\system32 " and "C:\system32" name the same
// directory, as the file system treats them; lower case throughout. Writes
// into out, which holds cap characters; false when the result doesn't fit.
bool NormaliseInto(std::string_view path, char* out, size_t cap, size_t* length) {
  size_t n = 0;
  auto endName = [&] {
    while (n > 0 && out[n - 1] == ' ') --n;
  };
  for (char ch : path) {
    if (ch == '/') ch = '\\';
    if (ch == '\\') {
      endName();
      if (n > 0 && out[n - 1] == '\\') continue;
    }
    if (n == cap) return false;
    out[n++] = LowerChar(ch);
  }
  endName();
  *length = n;
  return true;
}

bool IsAbsolute(std::string_view path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// The record for a path, or null when the path isn't a built-in module's full
// path in the system directory. Programs load by full path on every lookup,
// so this builds no strings.
ModuleRecord* Resolve(const char* fileName) {
  const SystemFacts& facts = KernelState::Get().facts;
  if (fileName == nullptr || !facts.WindowsDirectory()) return nullptr;
  std::string_view path(fileName);
  if (!IsAbsolute(path) || path.find("..") != std::string_view::npos) return nullptr;
  char buffer[512];
  size_t length = 0;
  std::string longer;
  std::string_view normal;
  if (NormaliseInto(path, buffer, sizeof buffer, &length)) {
    normal = std::string_view(buffer, length);
  } else {
    longer = NormaliseModulePath(path);
    normal = longer;
  }
  const std::string& systemDir = facts.SystemDirectoryKey();
  if (normal.compare(0, systemDir.size(), systemDir) != 0) return nullptr;
  std::string_view name = normal.substr(systemDir.size());
  if (name.empty() || name.find('\\') != std::string_view::npos) return nullptr;
  auto& modules = KernelState::Get().modules;
  auto it = modules.find(name);
  return it == modules.end() ? nullptr : &it->second;
}

ModuleRecord* FromHandle(HMODULE module) {
  KernelState& state = KernelState::Get();
  // The module loaded last is the one a program goes on to use.
  if (state.lastLoad.record != nullptr && reinterpret_cast<HMODULE>(state.lastLoad.record) == module)
    return state.lastLoad.record;
  for (auto& entry : state.modules) {
    if (reinterpret_cast<HMODULE>(&entry.second) == module) return &entry.second;
  }
  return nullptr;
}

}  // namespace

std::string NormaliseModulePath(std::string_view path) {
  std::string out(path.size(), '\0');
  size_t length = 0;
  NormaliseInto(path, out.data(), out.size(), &length);
  out.resize(length);
  return out;
}

BOOL ReleaseModule(HMODULE module) {
  ModuleRecord* record = FromHandle(module);
  if (record == nullptr || record->refs == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --record->refs;
  --KernelState::Get().accounting.moduleRefs;
  return TRUE;
}

}  // namespace platform

using platform::KernelState;
using platform::ModuleRecord;

HMODULE LoadLibraryA(LPCSTR fileName) {
  KernelState& state = KernelState::Get();
  KernelState::LastLoad& last = state.lastLoad;
  const size_t length = fileName != nullptr ? std::strlen(fileName) : 0;
  ModuleRecord* record = nullptr;
  if (fileName != nullptr && last.record != nullptr && length == last.length &&
      std::memcmp(fileName, last.path, length) == 0) {
    record = last.record;
  } else {
    record = platform::Resolve(fileName);
    if (record == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    last.record = nullptr;
    if (length < sizeof last.path) {
      std::memcpy(last.path, fileName, length);
      last.length = length;
      last.record = record;
    }
  }
  ++record->refs;
  ++state.accounting.moduleRefs;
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
  auto it = record->exports.find(std::string_view(procName));
  if (it == record->exports.end()) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return it->second;
}
