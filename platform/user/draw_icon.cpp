// DrawIcon alone in its file: test programs may link one of their own in its
// place.
#include "platform/qt/gdi.h"
#include "platform/user/winuser.h"

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  if (dc == nullptr || icon == nullptr) return FALSE;
  platform::ui::DrawIconImage(dc, x, y, icon);
  return TRUE;
}
