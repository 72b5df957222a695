// What tests may change about the emulated system. Only the test seams
// (seams.h) set these; the shipped program always runs with the defaults.
// Internal to the layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/windef.h"

namespace platform {

class KernelSwitches {
 public:
  // The fixed facts of the emulated system. Documented in the README.
  static constexpr const char* kWindowsDirectory = "C:\\WINDOWS";
  static constexpr DWORD kMajorVersion = 5;
  static constexpr DWORD kMinorVersion = 1;
  static constexpr DWORD kBuildNumber = 2600;

  static KernelSwitches& Get();

  void Reset();

  // Unset: the Windows directory can't be read.
  const std::optional<std::string>& WindowsDirectory() const { return m_windowsDirectory; }
  // The system directory as the loader compares paths with it (made when the
  // Windows directory is set, not on every load).
  const std::string& SystemDirectoryKey() const { return m_systemDirectoryKey; }
  void SetWindowsDirectory(std::optional<std::string> dir);

  DWORD majorVersion = kMajorVersion;
  bool freeLibraryFails = false;

 private:
  KernelSwitches();
  std::optional<std::string> m_windowsDirectory;
  std::string m_systemDirectoryKey;
};

// A module path as the loader compares it: '/' as '\\', one separator for a
// run, no blanks at the end of a name, lower case.
std::string NormaliseModulePath(std::string_view path);

}  // namespace platform
