// The emulated system's facts that the kernel services report: its Windows
// directory and version. The program never changes them; they are state and
// not constants because a machine may lack a readable Windows directory, and
// the loader and the path code must meet that as any other answer.
// Internal to the layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/windef.h"

namespace platform {

class SystemFacts {
 public:
  // The fixed facts of the emulated system. Documented in the README.
  static constexpr const char* kWindowsDirectory = "C:\\WINDOWS";
  static constexpr DWORD kMajorVersion = 5;
  static constexpr DWORD kMinorVersion = 1;
  static constexpr DWORD kBuildNumber = 2600;

  SystemFacts();

  // Unset: the Windows directory can't be read.
  const std::optional<std::string>& WindowsDirectory() const { return m_windowsDirectory; }
  // The system directory as the loader compares paths with it (made when the
  // Windows directory is set, not on every load).
  const std::string& SystemDirectoryKey() const { return m_systemDirectoryKey; }
  void SetWindowsDirectory(std::optional<std::string> dir);

  DWORD majorVersion = kMajorVersion;

 private:
  std::optional<std::string> m_windowsDirectory;
  std::string m_systemDirectoryKey;
};

// A module path as the loader compares it: '/' as '\\', one separator for a
// run, no blanks at the end of a name, lower case.
std::string NormaliseModulePath(std::string_view path);

}  // namespace platform
