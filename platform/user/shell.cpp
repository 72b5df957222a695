// Opening web addresses with the desktop's default program.
#include <cstring>

#include "platform/qt/desktop.h"
#include "platform/user/shellapi.h"

namespace {

// Any value above 32 means success.
constexpr intptr_t kOpened = 42;

// The handle only carries a number for the caller to compare with 32; it names no module.
HINSTANCE Result(intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

bool HasBlankOrControl(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    // Without the cast, bytes above 0x7F could be negative and would count as control characters.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR, int) {
  // The order of the checks decides the error: a blank in file gives SE_ERR_FNF even when the verb
  // is wrong too. A null operation counts as "open".
  if (file == nullptr || *file == '\0' || HasBlankOrControl(file)) return Result(SE_ERR_FNF);
  if (operation != nullptr && std::strcmp(operation, "open") != 0) return Result(SE_ERR_NOASSOC);
  if (parameters != nullptr && *parameters != '\0') return Result(SE_ERR_ACCESSDENIED);
  switch (platform::ui::OpenWebAddress(file)) {
    case platform::ui::OpenResult::kOpened:
      return Result(kOpened);
    case platform::ui::OpenResult::kNotAnAddress:
      return Result(SE_ERR_FNF);
    case platform::ui::OpenResult::kNoOpener:
      break;
  }
  return Result(SE_ERR_NOASSOC);
}
