// Socket-library conversions. The system uses them as pure functions, so the
// C library's own inet_ntoa and ntohs serve directly.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
