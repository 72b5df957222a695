// Icons from the program's resources and the stock cursors. Handles are
// shared and kept for the layer's life.
#include <cstdlib>

#include "platform/qt/gdi.h"
#include "platform/qt/ui_state.h"
#include "platform/res/icon.h"
#include "platform/user/program_resources.h"
#include "platform/user/winuser.h"

namespace {

// "#123" names resource 123, as a number would.
bool ResourceNumber(LPCSTR name, uint16_t* number) {
  if (IS_INTRESOURCE(name)) {
    *number = LOWORD(name);
    return true;
  }
  if (name == nullptr || name[0] != '#' || name[1] == '\0') return false;
  char* end = nullptr;
  unsigned long value = std::strtoul(name + 1, &end, 10);
  if (*end != '\0' || value > 0xFFFF) return false;
  *number = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  uint16_t id = 0;
  // Only the program's own icons are offered; there are no stock icons.
  if (instance == NULL || !ResourceNumber(name, &id)) return NULL;
  platform::ui::UiState& state = platform::ui::UiState::Get();
  auto cached = state.icons.find(id);
  if (cached != state.icons.end()) return cached->second.get();
  const platform::res::ResFile* file = platform::ui::ProgramResources();
  if (file == nullptr) return NULL;
  std::optional<platform::res::IconImage> image = platform::res::DecodeIcon(*file, id, GetSystemMetrics(SM_CXICON));
  if (!image) return NULL;
  platform::ui::IconPtr& slot = state.icons[id];
  slot = platform::ui::MakeIcon(image->argb.data(), image->width, image->height);
  return slot.get();
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  uint16_t id = 0;
  // Only stock cursors: the program has no cursor resources.
  if (instance != NULL || !ResourceNumber(name, &id)) return NULL;
  return platform::ui::StockCursor(id);
}

HCURSOR SetCursor(HCURSOR cursor) {
  platform::ui::UiState& state = platform::ui::UiState::Get();
  HCURSOR previous = state.currentCursor;
  state.currentCursor = cursor;
  platform::ui::ShowCursorShape(cursor);
  return previous;
}
