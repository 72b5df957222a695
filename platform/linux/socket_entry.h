// The kernel's sockets are a plain type both sides of the layer use.
#pragma once

#include "platform/types/socket_entry.h"
