// System metrics: icon sizes and the screen.
#include "platform/qt/desktop.h"
#include "platform/user/winuser.h"

namespace {
// LoadIconA decodes icons at this size, through SM_CXICON.
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;
}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return kIconSize;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return kSmallIconSize;
    case SM_CXSCREEN:
    // Both sizes are read together and index picks one: at 1920 by 1080, SM_CYSCREEN gives 1080.
    case SM_CYSCREEN: {
      int width = 0;
      int height = 0;
      platform::ui::ScreenSize(&width, &height);
      return index == SM_CXSCREEN ? width : height;
    }
    // An index not listed above gives 0 and sets no error.
    default:
      return 0;
  }
}
