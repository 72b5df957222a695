// Linked into the real program (its main and application object) to time the
// start-up: notes the first paint of the connection list that shows rows,
// prints how long after the spawn (the parent's monotonic clock reading in
// PORTLENS_BENCH_SPAWN_NS) and after the process start that was, and exits.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int64_t Now(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Milliseconds since this process started, from its start time in clock ticks
// after boot (field 22 of /proc/self/stat).
double SinceProcessStartMs() {
  FILE* file = std::fopen("/proc/self/stat", "r");
  if (file == nullptr) return -1;
  char buffer[1024];
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  buffer[n] = '\0';
  const char* p = std::strrchr(buffer, ')');
  if (p == nullptr) return -1;
  unsigned long long start = 0;
  // After the command: state is field 3, starttime field 22; p ends on the
  // blank before it.
  for (int field = 3; field <= 22 && p != nullptr; ++field) p = std::strchr(p + 1, ' ');
  if (p == nullptr || std::sscanf(p + 1, "%llu", &start) != 1) return -1;
  double startMs = static_cast<double>(start) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<double>(Now(CLOCK_BOOTTIME)) / 1e6 - startMs;
}

class FirstRowsProbe : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_seen && event->type() == QEvent::Paint) {
      auto* widget = qobject_cast<QWidget*>(watched);
      auto* view = widget != nullptr ? qobject_cast<QAbstractItemView*>(widget->parentWidget()) : nullptr;
      if (view != nullptr && view->viewport() == widget && view->model() != nullptr && view->model()->rowCount() > 0) {
        m_seen = true;
        m_rows = view->model()->rowCount();
        // Runs once this paint and the flush that follows it are done.
        QTimer::singleShot(0, this, [this] { Report(); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Report() {
    const int64_t now = Now(CLOCK_MONOTONIC);
    const char* spawned = std::getenv("PORTLENS_BENCH_SPAWN_NS");
    double fromSpawn = spawned != nullptr ? static_cast<double>(now - std::atoll(spawned)) / 1e6 : -1;
    std::printf("first-rows %.2f %.0f %d\n", fromSpawn, SinceProcessStartMs(), m_rows);
    std::fflush(stdout);
    std::_Exit(0);
  }

  bool m_seen = false;
  int m_rows = 0;
};

// Ends with the benchmark that started it, and by itself when no rows come.
constexpr int kGiveUpMs = 30000;

void InstallProbe() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  qApp->installEventFilter(new FirstRowsProbe(qApp));
  QTimer::singleShot(kGiveUpMs, qApp, [] { std::_Exit(3); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
