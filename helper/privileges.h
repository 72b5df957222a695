// What the owner helper gives up before it reads anything.
#pragma once

namespace helper {

// The two capabilities the helper may use: CAP_DAC_READ_SEARCH to list other
// users' descriptor directories, CAP_SYS_PTRACE to read their links.
// Everything else goes from every set, and the bounding set too where the
// process may change it (it may as root; with file capabilities it may not,
// and then nothing beyond the file's two can be gained anyway). No new
// privileges on exec, no ambient or inheritable capabilities, and no core
// dump or ptrace attach by the user who started it. False when the kernel
// refused a step that must succeed; the helper then ends.
bool DropPrivileges();

// Closes every descriptor but standard input, output and error.
void CloseInheritedDescriptors();

}  // namespace helper
