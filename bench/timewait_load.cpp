#include "bench/timewait_load.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "bench/loopback.h"

namespace loadgen {
namespace {

using Clock = std::chrono::steady_clock;

// A second short of the kernel's 60 s, so the count errs high by at most a
// sixtieth rather than low.
constexpr auto kTimeWaitLife = std::chrono::seconds(59);
constexpr int kBatch = 256;
constexpr auto kPause = std::chrono::milliseconds(10);

struct Listeners {
  std::vector<int> fds;
  std::vector<sockaddr_in> addresses;
};

// Listeners on 127.<net>.<index>.1 and up.
Listeners OpenListeners(uint32_t net, int index, int count) {
  Listeners l;
  for (int i = 0; i < count; ++i) {
    sockaddr_in bound;
    l.fds.push_back(Listen(net << 16 | static_cast<uint32_t>(index) << 8 | static_cast<uint32_t>(i + 1), &bound));
    l.addresses.push_back(bound);
  }
  return l;
}

// Client addresses 127.<net + index>.x.y, a fresh one per connection: 65,536
// of them before one comes round again, more than a minute's TIME_WAIT.
class ClientAddresses {
 public:
  ClientAddresses(uint32_t net, int index) : m_base((net + static_cast<uint32_t>(index)) << 16) {}
  uint32_t Next() { return m_base | (m_next++ & 0xFFFFu); }

 private:
  uint32_t m_base;
  uint32_t m_next = 0;
};

void SayReady(int readyFd) {
  char ok = 'r';
  if (write(readyFd, &ok, 1) != 1) Die("ready");
  close(readyFd);
}

}  // namespace

void KeepTimeWait(int index, int count, int readyFd, const volatile sig_atomic_t& stop) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  Listeners listeners = OpenListeners(100, index, 16);
  ClientAddresses from(128, index);
  std::deque<Clock::time_point> closed;  // when each lingering end was made
  size_t next = 0;
  int failures = 0;
  bool ready = false;
  while (!stop) {
    const auto now = Clock::now();
    while (!closed.empty() && now - closed.front() > kTimeWaitLife) closed.pop_front();
    int made = 0;
    while (closed.size() < static_cast<size_t>(count) && made < kBatch) {
      size_t l = next++ % listeners.fds.size();
      Pair pair;
      if (!Connect(listeners.fds[l], listeners.addresses[l], &pair, from.Next())) {
        if (++failures == 1) std::perror("loadgen: a TIME_WAIT connection");
        break;
      }
      CloseClientFirst(&pair);
      closed.push_back(Clock::now());
      ++made;
    }
    if (!ready && closed.size() >= static_cast<size_t>(count)) {
      SayReady(readyFd);
      ready = true;
    }
    if (made < kBatch) std::this_thread::sleep_for(kPause);
  }
  std::_Exit(0);
}

void RunShortConnections(int index, double perSecond, int readyFd, const volatile sig_atomic_t& stop) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  RaiseFdLimit();
  Listeners listeners = OpenListeners(101, index, 4);
  ClientAddresses from(192, index);
  std::minstd_rand random(static_cast<unsigned>(index) + 1);
  std::uniform_int_distribution<int> lifeMs(20, 950);
  struct Live {
    Pair pair;
    Clock::time_point end;
  };
  std::deque<Live> live;
  SayReady(readyFd);
  double owed = 0;
  size_t next = 0;
  auto last = Clock::now();
  while (!stop) {
    std::this_thread::sleep_for(kPause);
    const auto now = Clock::now();
    for (auto it = live.begin(); it != live.end();) {
      if (it->end > now) {
        ++it;
        continue;
      }
      CloseClientFirst(&it->pair);
      it = live.erase(it);
    }
    owed += perSecond * std::chrono::duration<double>(now - last).count();
    last = now;
    for (; owed >= 1; owed -= 1) {
      size_t l = next++ % listeners.fds.size();
      Live c;
      if (!Connect(listeners.fds[l], listeners.addresses[l], &c.pair, from.Next())) continue;
      c.end = now + std::chrono::milliseconds(lifeMs(random));
      live.push_back(c);
    }
  }
  // Those still open are reset, so a stopped load leaves only the TIME_WAIT
  // entries of connections that had ended.
  for (Live& c : live) CloseWithReset(&c.pair);
  std::_Exit(0);
}

}  // namespace loadgen
