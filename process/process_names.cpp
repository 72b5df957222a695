/*
 * Turns a process id into an executable's file name by one of two routes: major version 4 goes to
 * the process-status calls, any other version walks a tool-help snapshot. The snapshot route parks
 * its library and snapshot handle in two globals, so its early returns clean up nothing
 * themselves, and GetProcessName releases both whether the lookup returns or throws. Because the
 * globals are shared, one snapshot lookup has to finish before another starts. Failed lookups come
 * back as placeholder text that callers can show as it is.
 */
#include "process/process_names.h"

#include "platform/kernel/kernel32.h"
#include "platform/toolhelp/psapi.h"
#include "platform/toolhelp/tlhelp32.h"
#include "process/process_lookups.h"
#include "process/system_paths.h"

HMODULE g_hKernel32 = NULL;
HANDLE g_hProcessSnap = NULL;

typedef HANDLE(WINAPI* PFN_CREATE_SNAPSHOT)(DWORD flags, DWORD processId);
typedef BOOL(WINAPI* PFN_PROCESS_WALK)(HANDLE snapshot, LPPROCESSENTRY32 entry);

CString GetProcessName(DWORD pid) {
  OSVERSIONINFOA version;
  version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  version.dwMajorVersion = 0;
  // A failed version query leaves major 0 and so takes the tool-help path,
  // which every later system has.
  GetVersionExA(&version);

  if (version.dwMajorVersion == 4) return GetProcessNamePsapi(pid);

  CString name;
  try {
    name = GetProcessNameToolhelp(pid);
  } catch (...) {
    // Out of memory for the name: the library and the snapshot go all the same.
    ReleaseToolhelp();
    throw;
  }
  ReleaseToolhelp();
  return name;
}

void ReleaseToolhelp() {
  if (g_hKernel32 != NULL) FreeLibrary(g_hKernel32);
  // A failed snapshot leaves INVALID_HANDLE_VALUE here and a lookup that stopped earlier leaves
  // NULL; neither is a handle to close.
  if (g_hProcessSnap != NULL && g_hProcessSnap != INVALID_HANDLE_VALUE) CloseHandle(g_hProcessSnap);
  g_hKernel32 = NULL;
  g_hProcessSnap = NULL;
}

CString GetProcessNameToolhelp(DWORD pid) {
  g_hKernel32 = NULL;
  g_hProcessSnap = NULL;
  CString result("Unknown");
  PROCESSENTRY32 entry;
  // Process32First fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof(PROCESSENTRY32);

  CString path = GetSystemLibraryPath("\\system32\\kernel32.dll");
  g_hKernel32 = LoadLibraryA(path);
  if (g_hKernel32 == NULL) return CString("error ");

  auto createSnapshot = reinterpret_cast<PFN_CREATE_SNAPSHOT>(GetProcAddress(g_hKernel32, "CreateToolhelp32Snapshot"));
  auto processFirst = reinterpret_cast<PFN_PROCESS_WALK>(GetProcAddress(g_hKernel32, "Process32First"));
  auto processNext = reinterpret_cast<PFN_PROCESS_WALK>(GetProcAddress(g_hKernel32, "Process32Next"));
  if (createSnapshot == NULL || processFirst == NULL || processNext == NULL) return CString("error ");

  g_hProcessSnap = createSnapshot(TH32CS_SNAPPROCESS, 0);
  if (g_hProcessSnap == INVALID_HANDLE_VALUE) return CString("error ");

  if (!processFirst(g_hProcessSnap, &entry)) return CString("error ");
  // The entry from Process32First is compared before the walk moves on, so the first process isn't
  // skipped. A pid that is nowhere in the list ends in "Unknown".
  for (;;) {
    if (entry.th32ProcessID == pid) return CString(entry.szExeFile);
    if (!processNext(g_hProcessSnap, &entry)) return result;
  }
}

CString GetProcessNamePsapi(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == NULL) return CString("unknown ");

  // Room for one module is enough, because the first one listed is the process's executable. The
  // call insists on needed, but its value isn't used.
  HMODULE module;
  DWORD needed;
  // The size is that of the one-handle array the call fills.
  if (!EnumProcessModules(process, &module, sizeof(module), &needed)) {  // NOLINT(bugprone-sizeof-expression)
    CloseHandle(process);
    return CString("unknown ");
  }
  char baseName[MAX_PATH];
  if (GetModuleBaseNameA(process, module, baseName, MAX_PATH) == 0) {
    CloseHandle(process);
    return CString("unknown ");
  }
  // Closed before the string is built, so running out of memory there can't leave the process
  // handle open.
  CloseHandle(process);
  CString name(baseName);
  name.TrimLeft();
  return name;
}
