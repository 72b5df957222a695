// FreeLibrary alone in its file: test programs may link one of their own in
// its place.
#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"

BOOL FreeLibrary(HMODULE module) { return platform::ReleaseModule(module); }
