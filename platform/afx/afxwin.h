// The platform class library's window classes, as the system code includes them.
#pragma once

#include "platform/afx/cmdtarget.h"
#include "platform/afx/cstring.h"
#include "platform/afx/dc.h"
#include "platform/afx/dialog.h"
#include "platform/afx/geometry.h"
#include "platform/afx/listctrl.h"
#include "platform/afx/winapp.h"
#include "platform/afx/wnd.h"
#include "platform/user/shellapi.h"
#include "platform/user/winuser.h"
