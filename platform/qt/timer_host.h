// Window timers: each SetTimer identifier of one window becomes a Qt timer
// whose expiry is handed to the window as WM_TIMER. Qt keeps at most one
// expiry of a timer pending, as window timers do. Internal to the layer.
#pragma once

#include <QObject>
#include <map>

#include "platform/types/window_types.h"

namespace platform::ui {

class TimerHost : public QObject {
 public:
  explicit TimerHost(HWND hwnd) : m_hwnd(hwnd) {}
  ~TimerHost() override;

  // Starts or restarts timer id. False when Qt can't start it.
  bool Set(UINT_PTR id, UINT periodMs, TIMERPROC proc);
  bool Kill(UINT_PTR id);
  // The period of timer id in milliseconds, or -1 when it isn't running.
  int Period(UINT_PTR id) const;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  struct Timer {
    int qtId = 0;
    UINT periodMs = 0;
    TIMERPROC proc = nullptr;
  };
  HWND m_hwnd;
  std::map<UINT_PTR, Timer> m_timers;
};

}  // namespace platform::ui
