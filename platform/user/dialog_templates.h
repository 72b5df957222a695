// Dialogs made from the program's dialog templates. Internal to the layer.
#pragma once

#include "platform/user/winuser.h"

namespace platform::ui {

// Creates the dialog and its controls from template templateName of the
// program's resources, hidden; icons named by the template come from
// instance. Null when the template is missing or bad.
HWND CreateDialogFromTemplate(HINSTANCE instance, LPCSTR templateName, HWND parent);

}  // namespace platform::ui
