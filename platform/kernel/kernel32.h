// Kernel services: system directory, version, modules, heap and handles.
#pragma once

#ifdef _WIN32
#include "platform/win32/kernel32_front.h"
#else
#include "platform/kernel/windef.h"

// dwOSVersionInfoSize is an input: the caller sets it to sizeof(OSVERSIONINFOA) before the call,
// and GetVersionExA refuses any other value.
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};

#define VER_PLATFORM_WIN32_NT 2

#define HEAP_ZERO_MEMORY 0x00000008

#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400

// Gives the length without the terminator on success, the size needed with the terminator when the
// buffer is too small, and 0 on failure.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
BOOL GetVersionExA(OSVERSIONINFOA* info);

HMODULE LoadLibraryA(LPCSTR fileName);
// The module must still hold a reference from LoadLibraryA.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem);

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
BOOL CloseHandle(HANDLE object);

DWORD GetLastError();
void SetLastError(DWORD error);

#endif  // _WIN32
