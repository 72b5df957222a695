// A port number as the decimal text the list shows.
#pragma once

#include <cstdint>

#include "platform/afx/cstring.h"

CString PortText(uint16_t port);
