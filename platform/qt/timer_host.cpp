/*
 * Runs a window's timers on Qt's per-object timers. SetWindowTimer creates the host on first use,
 * Set records which Qt timer stands for an identifier, and timerEvent searches that record the
 * other way to call the callback or deliver WM_TIMER. A timer repeats until it is killed, set
 * again or its host goes.
 */
#include "platform/qt/timer_host.h"

#include <QDeadlineTimer>
#include <QTimerEvent>

#include "platform/qt/window.h"
#include "platform/qt/window_timers.h"

namespace platform::ui {

namespace {
// Shorter periods are raised to this, like the system's own minimum.
constexpr UINT kMinimumPeriodMs = 10;
}  // namespace

TimerHost::~TimerHost() {
  for (auto& entry : m_timers) killTimer(entry.second.qtId);
}

bool TimerHost::Set(UINT_PTR id, UINT periodMs, TIMERPROC proc) {
  Kill(id);
  // Period reports the raised value: a timer set to 1 ms reads back as 10.
  UINT period = periodMs < kMinimumPeriodMs ? kMinimumPeriodMs : periodMs;
  int qtId = startTimer(static_cast<int>(period));
  if (qtId == 0) return false;
  m_timers[id] = Timer{qtId, period, proc};
  return true;
}

bool TimerHost::Kill(UINT_PTR id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return false;
  killTimer(it->second.qtId);
  m_timers.erase(it);
  return true;
}

int TimerHost::Period(UINT_PTR id) const {
  auto it = m_timers.find(id);
  return it == m_timers.end() ? -1 : static_cast<int>(it->second.periodMs);
}

void TimerHost::timerEvent(QTimerEvent* event) {
  for (const auto& entry : m_timers) {
    if (entry.second.qtId != event->timerId()) continue;
    // Copied out before the call because the handler may kill or restart this timer, which erases
    // the entry.
    UINT_PTR id = entry.first;
    TIMERPROC proc = entry.second.proc;
    if (proc != nullptr) {
      proc(m_hwnd, WM_TIMER, id, static_cast<DWORD>(QDeadlineTimer::current().deadline()));
    } else {
      Deliver(m_hwnd, WM_TIMER, id, 0);
    }
    // The handler may have changed the map, so the loop must not step on.
    return;
  }
}

bool SetWindowTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc) {
  if (!hwnd->timers) hwnd->timers = std::make_unique<TimerHost>(hwnd);
  return hwnd->timers->Set(id, periodMs, proc);
}

bool KillWindowTimer(HWND hwnd, UINT_PTR id) { return hwnd->timers && hwnd->timers->Kill(id); }

}  // namespace platform::ui
