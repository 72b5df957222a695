// Read access to the widgets behind windows, for tests and diagnostics.
#pragma once

#include <QLabel>
#include <QTableView>

#include "platform/qt/list_window.h"
#include "platform/qt/static_window.h"
#include "platform/qt/timer_host.h"
#include "platform/qt/ui_state.h"
#include "platform/qt/window.h"

namespace platform::ui {

inline QWidget* WidgetOf(HWND hwnd) { return IsLive(hwnd) ? hwnd->Widget() : nullptr; }

inline ListWindow* ListOf(HWND hwnd) { return IsLive(hwnd) ? dynamic_cast<ListWindow*>(hwnd) : nullptr; }

inline QLabel* LabelOf(HWND hwnd) {
  auto* label = IsLive(hwnd) ? dynamic_cast<StaticWindow*>(hwnd) : nullptr;
  return label != nullptr ? label->Label() : nullptr;
}

// Period of a window's timer in milliseconds, or -1 when it isn't running.
inline int TimerPeriod(HWND hwnd, UINT_PTR id) { return IsLive(hwnd) && hwnd->timers ? hwnd->timers->Period(id) : -1; }

}  // namespace platform::ui
