// Opening the maker's address on Windows: the system's ShellExecuteA, behind
// the same rules as on every platform. The address goes to the system as the
// document to open, never through a command interpreter.
#include <cstdint>
#include <cstring>

#include "platform/win32/shell_front.h"
#include "platform/win32/shell_address.h"

// Below, ShellExecuteA is the system's own again.
#undef ShellExecuteA

namespace platform::win32 {
namespace {

HINSTANCE Result(intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

}  // namespace

HINSTANCE ShellExecuteFront(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR /*directory*/,
                            int showCmd) {
  if (!IsOpenableAddress(file)) return Result(SE_ERR_FNF);
  if (operation != nullptr && std::strcmp(operation, "open") != 0) return Result(SE_ERR_NOASSOC);
  if (parameters != nullptr && *parameters != '\0') return Result(SE_ERR_ACCESSDENIED);
  return ::ShellExecuteA(hwnd, "open", file, nullptr, nullptr, showCmd);
}

}  // namespace platform::win32
