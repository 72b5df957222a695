// Socket-library conversions. ntohs is the C library's; inet_ntoa is our own
// because the system formats two addresses per row and the C library's goes
// through printf.
#pragma once

#ifdef _WIN32
#include "platform/win32/windows_base.h"
#else
#include <netinet/in.h>

// The address in dotted decimal, in a buffer of the calling thread that the
// next call overwrites.
char* inet_ntoa(in_addr address);

#endif  // _WIN32
