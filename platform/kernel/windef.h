// Base types and constants of the platform, as the system code uses them.
#pragma once

#ifdef _WIN32
#include "platform/win32/windows_base.h"
#else
#include "platform/types/windef.h"
#endif  // _WIN32
