// The system's own base headers, included the way every Windows program does.
// Sockets come first: the window headers would otherwise pull in the older
// socket header, which clashes with the newer one.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
