// Base types and constants of the platform, as the system code uses them.
#pragma once

#include "platform/types/windef.h"
