/*
 * Sets the Windows directory together with the path key derived from it.
 */
#include "platform/kernel/system_facts.h"

namespace platform {

SystemFacts::SystemFacts() { SetWindowsDirectory(std::string(kWindowsDirectory)); }

void SystemFacts::SetWindowsDirectory(std::optional<std::string> dir) {
  // Built first, because the next line moves dir away.
  m_systemDirectoryKey = dir ? NormaliseModulePath(*dir + "\\system32\\") : std::string();
  m_windowsDirectory = std::move(dir);
}

}  // namespace platform
