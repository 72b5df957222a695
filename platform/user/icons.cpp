// Icons from the program's resources and the stock cursors. Handles are
// shared and kept for the layer's life.
#include <QImage>
#include <cstdlib>

#include "platform/afx/winapp.h"
#include "platform/qt/gdi_objects.h"
#include "platform/qt/ui_state.h"
#include "platform/qt/window.h"
#include "platform/res/icon.h"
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

std::optional<Qt::CursorShape> StockCursorShape(uint16_t id) {
  switch (id) {
    case 32512: return Qt::ArrowCursor;
    case 32513: return Qt::IBeamCursor;
    case 32514: return Qt::WaitCursor;
    case 32515: return Qt::CrossCursor;
    case 32646: return Qt::SizeAllCursor;
    case 32648: return Qt::ForbiddenCursor;
    case 32649: return Qt::PointingHandCursor;
    default: return std::nullopt;
  }
}

QWidget* CursorTarget() {
  platform::ui::UiState& state = platform::ui::UiState::Get();
  if (platform::ui::IsLive(state.mouseWindow)) return state.mouseWindow->Widget();
  for (HWND hwnd : state.windows) {
    if (hwnd->parent == nullptr && hwnd->Widget() != nullptr && hwnd->Widget()->isActiveWindow()) return hwnd->Widget();
  }
  return nullptr;
}

}  // namespace

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  uint16_t id = 0;
  // Only the program's own icons are offered; there are no stock icons.
  if (instance == NULL || !ResourceNumber(name, &id)) return NULL;
  platform::ui::UiState& state = platform::ui::UiState::Get();
  auto cached = state.icons.find(id);
  if (cached != state.icons.end()) return cached->second.get();
  const platform::res::ResFile* file = state.Resources();
  if (file == nullptr) return NULL;
  std::optional<platform::res::IconImage> image =
      platform::res::DecodeIcon(*file, id, GetSystemMetrics(SM_CXICON));
  if (!image) return NULL;
  auto icon = std::make_unique<HICON__>();
  icon->image = QImage(reinterpret_cast<const uchar*>(image->argb.data()), image->width, image->height,
                       static_cast<qsizetype>(image->width) * 4, QImage::Format_ARGB32)
                    .copy();
  HICON handle = icon.get();
  state.icons[id] = std::move(icon);
  return handle;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  uint16_t id = 0;
  // Only stock cursors: the program has no cursor resources.
  if (instance != NULL || !ResourceNumber(name, &id)) return NULL;
  std::optional<Qt::CursorShape> shape = StockCursorShape(id);
  if (!shape) return NULL;
  platform::ui::UiState& state = platform::ui::UiState::Get();
  auto& slot = state.cursors[id];
  if (!slot) {
    slot = std::make_unique<HICON__>();
    slot->cursorShape = shape;
  }
  return slot.get();
}

HCURSOR SetCursor(HCURSOR cursor) {
  platform::ui::UiState& state = platform::ui::UiState::Get();
  HCURSOR previous = state.currentCursor;
  state.currentCursor = cursor;
  if (QWidget* target = CursorTarget()) {
    if (cursor == nullptr) {
      target->setCursor(Qt::BlankCursor);
    } else {
      target->setCursor(cursor->cursorShape.value_or(Qt::ArrowCursor));
    }
  }
  return previous;
}

HCURSOR GetCursor() { return platform::ui::UiState::Get().currentCursor; }
