// The emulated system's fixed facts: its Windows directory and version.
#include <cstring>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"

using platform::KernelState;
using platform::SystemFacts;

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  const auto& dir = KernelState::Get().facts.WindowsDirectory();
  if (!dir) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // Leaves out the terminator: for C:\WINDOWS it is 10, so a size of 10 returns 11, and a size of
  // 11 copies 11 bytes and returns 10.
  UINT length = static_cast<UINT>(dir->size());
  // Too small: the size needed, terminator included, and nothing written.
  if (buffer == nullptr || size <= length) return length + 1;
  std::memcpy(buffer, dir->c_str(), length + 1);
  return length;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  // The caller fills in dwOSVersionInfoSize beforehand; any other size, even the longer
  // OSVERSIONINFOEXA's, is refused with nothing written.
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The major version comes from the state and can vary; minor and build are constants.
  info->dwMajorVersion = KernelState::Get().facts.majorVersion;
  info->dwMinorVersion = SystemFacts::kMinorVersion;
  info->dwBuildNumber = SystemFacts::kBuildNumber;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

DWORD GetLastError() { return KernelState::Get().lastError; }

void SetLastError(DWORD error) { KernelState::Get().lastError = error; }

BOOL CloseHandle(HANDLE object) {
  // Whatever makes Close refuse, the caller sees ERROR_INVALID_HANDLE.
  if (!KernelState::Get().Close(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
