#include "process/system_paths.h"

#include "platform/kernel/kernel32.h"

CString GetWindowsDir() {
  char buffer[MAX_PATH];
  UINT result = GetWindowsDirectoryA(buffer, MAX_PATH);
  // A directory that doesn't fit comes back as the size it needs, with nothing
  // written; that is as unusable as a failed read.
  if (result == 0 || result >= MAX_PATH) return CString("error ");
  CString dir(buffer);
  dir.TrimRight();
  return dir;
}

CString GetSystemLibraryPath(const char* fileText) { return GetWindowsDir() + fileText; }
