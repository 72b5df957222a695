/*
 * Backs the icon, cursor and paint-context handles with Qt objects. Stock cursors are built on
 * first request and kept in UiState's map, which owns them, while icons go to the caller as owning
 * pointers. OpenPaintContext and ClosePaintContext bracket the drawing, and DrawIconImage draws
 * only when the context between them holds a painter.
 */
#include "platform/qt/gdi_objects.h"

#include <QPainter>
#include <QWidget>

#include "platform/qt/ui_state.h"
#include "platform/qt/window.h"

namespace platform::ui {
namespace {

std::optional<Qt::CursorShape> StockCursorShape(uint16_t id) {
  switch (id) {
    case 32512:
      return Qt::ArrowCursor;
    case 32513:
      return Qt::IBeamCursor;
    case 32514:
      return Qt::WaitCursor;
    case 32515:
      return Qt::CrossCursor;
    case 32646:
      return Qt::SizeAllCursor;
    case 32648:
      return Qt::ForbiddenCursor;
    case 32649:
      return Qt::PointingHandCursor;
    default:
      return std::nullopt;
  }
}

// The window the cursor shows over: the one handling a mouse message, else
// the active top-level window.
QWidget* CursorTarget() {
  UiState& state = UiState::Get();
  if (IsLive(state.mouseWindow)) return state.mouseWindow->Widget();
  for (HWND hwnd : state.windows) {
    if (hwnd->parent == nullptr && hwnd->Widget() != nullptr && hwnd->Widget()->isActiveWindow()) return hwnd->Widget();
  }
  return nullptr;
}

}  // namespace

void IconDeleter::operator()(HICON__* icon) const { delete icon; }

IconPtr MakeIcon(const uint32_t* argb, int width, int height) {
  IconPtr icon(new HICON__);
  // This QImage constructor only wraps the caller's pixels, so copy() is needed to give the icon
  // its own. The stride is in bytes: 64 for a row of 16 pixels.
  icon->image = QImage(reinterpret_cast<const uchar*>(argb), width, height, static_cast<qsizetype>(width) * 4,
                       QImage::Format_ARGB32)
                    .copy();
  return icon;
}

HCURSOR StockCursor(uint16_t id) {
  UiState& state = UiState::Get();
  auto cached = state.cursors.find(id);
  if (cached != state.cursors.end()) return cached->second.get();
  std::optional<Qt::CursorShape> shape = StockCursorShape(id);
  if (!shape) return nullptr;
  IconPtr cursor(new HICON__);
  cursor->cursorShape = shape;
  HCURSOR handle = cursor.get();
  // The map takes ownership, but the object stays where it is on the heap, so the handle taken
  // before the move remains valid.
  state.cursors[id] = std::move(cursor);
  return handle;
}

void ShowCursorShape(HCURSOR cursor) {
  QWidget* target = CursorTarget();
  if (target == nullptr) return;
  if (cursor == nullptr) {
    target->setCursor(Qt::BlankCursor);
  } else {
    // A handle made from an image holds no shape and shows as the arrow.
    target->setCursor(cursor->cursorShape.value_or(Qt::ArrowCursor));
  }
}

HDC OpenPaintContext(HWND hwnd) {
  auto* dc = new HDC__;
  dc->hwnd = hwnd;
  // A painter exists only inside the widget's paint event; elsewhere the
  // context draws nothing.
  if (hwnd->painting && hwnd->Widget() != nullptr) dc->painter = new QPainter(hwnd->Widget());
  return dc;
}

void ClosePaintContext(HDC dc) {
  // Deleting the painter ends painting on the widget; outside painting it is null and the delete
  // does nothing.
  delete dc->painter;
  delete dc;
}

void DrawIconImage(HDC dc, int x, int y, HICON icon) {
  if (dc->painter != nullptr && !icon->image.isNull()) dc->painter->drawImage(x, y, icon->image);
}

}  // namespace platform::ui
