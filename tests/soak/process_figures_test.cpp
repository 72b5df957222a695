// The soak's descriptor figures: the toolkit's pool threads' eventfds are told
// apart from the program's descriptors, and a descriptor the program leaks
// shows however the pool grows meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSemaphore>
#include <QThreadPool>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "memory_kernel_reader.h"
#include "platform/linux/kernel_reader.h"
#include "tests/soak/process_figures.h"

namespace {

// This very process beside a Qt pool of its own, as the soak's paint pool is
// kept: its threads never end.
class LiveDescriptors : public ::testing::Test {
 protected:
  // A first thread, so that what Qt makes once for the first pool of a
  // process is there before any reading.
  LiveDescriptors() {
    // A thread of the last test's pool, joined, can stay listed under
    // /proc/self/task for a moment while the kernel finishes its exit.
    for (int i = 0; i < 10000 && Read().poolThreads != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_pool.setExpiryTimeout(-1);
    GrowPool(1);
  }

  soak::DescriptorFigures Read() const { return soak::ReadDescriptorFigures(m_reader); }

  // Runs `threads` tasks that each wait until all of them have started, so
  // that the pool has that many threads by the time they are done. Waited
  // for as the paint engine waits for its tasks (the pool's waitForDone
  // would end its threads).
  void GrowPool(int threads) {
    m_pool.setMaxThreadCount(threads);
    QSemaphore started;
    QSemaphore go;
    QSemaphore done;
    for (int i = 0; i < threads; ++i) {
      m_pool.start([&] {
        started.release();
        go.acquire();
        done.release();
      });
    }
    started.acquire(threads);
    go.release(threads);
    done.acquire(threads);
  }

  platform::ProcKernelReader m_reader;
  QThreadPool m_pool;
};

TEST_F(LiveDescriptors, PoolThreadsEventfdsAreNotTheProgramsOwn) {
  const soak::DescriptorFigures before = Read();
  ASSERT_GT(before.all, 0);
  GrowPool(5);
  const soak::DescriptorFigures after = Read();
  // One eventfd for each new thread, and nothing else: what the figures
  // take off is exactly what the toolkit made.
  EXPECT_EQ(after.poolThreads - before.poolThreads, 4);
  EXPECT_EQ(after.eventfds - before.eventfds, 4);
  EXPECT_EQ(after.all - before.all, 4);
  EXPECT_EQ(after.Own(), before.Own());
}

TEST_F(LiveDescriptors, LeaksShowWhileThePoolGrows) {
  struct Leak {
    const char* what;
    std::vector<int> (*open)();
  };
  const Leak leaks[] = {
      {"an eventfd", [] { return std::vector<int>{eventfd(0, EFD_CLOEXEC)}; }},
      {"a pipe",
       [] {
         int ends[2] = {-1, -1};
         if (pipe2(ends, O_CLOEXEC) != 0) return std::vector<int>{};
         return std::vector<int>{ends[0], ends[1]};
       }},
      {"a loopback socket",
       [] {
         const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_in address{};
         address.sin_family = AF_INET;
         address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
           close(fd);
           return std::vector<int>{};
         }
         return std::vector<int>{fd};
       }},
  };
  int threads = 1;
  for (const Leak& leak : leaks) {
    SCOPED_TRACE(leak.what);
    const soak::DescriptorFigures before = Read();
    const std::vector<int> fds = leak.open();
    ASSERT_FALSE(fds.empty());
    for (int fd : fds) ASSERT_GE(fd, 0);
    threads += 2;
    GrowPool(threads);
    const soak::DescriptorFigures after = Read();
    EXPECT_EQ(after.poolThreads - before.poolThreads, 2);
    EXPECT_EQ(after.Own() - before.Own(), static_cast<long>(fds.size()));
    for (int fd : fds) close(fd);
  }
}

TEST(DescriptorFigures, TakeOffOnlyPoolThreadsEventfds) {
  struct Case {
    const char* what;
    std::vector<std::string> links;
    std::vector<std::string> threadNames;
    long own;
  };
  const std::string eventfd = "anon_inode:[eventfd]";
  const Case cases[] = {
      {"one eventfd for each pool thread",
       {eventfd, eventfd, eventfd, "/dev/null"},
       {"portlens-soak\n", "Thread (pooled)\n", "Thread (pooled)\n"},
       2},
      {"a thread of another name keeps its eventfd the program's",
       {eventfd, eventfd, "/dev/null"},
       {"portlens-soak\n", "gmain\n"},
       3},
      {"more pool threads than eventfds take off only the eventfds",
       {eventfd, "socket:[12345]", "pipe:[678]", "anon_inode:[eventpoll]"},
       {"portlens-soak\n", "Thread (pooled)\n", "Thread (pooled)\n"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    endpoint_test::MemoryKernelReader reader;
    for (size_t fd = 0; fd < c.links.size(); ++fd) reader.AddLink("self/fd/" + std::to_string(fd), c.links[fd]);
    for (size_t tid = 0; tid < c.threadNames.size(); ++tid) {
      reader.AddFile("self/task/" + std::to_string(100 + tid) + "/comm", c.threadNames[tid]);
    }
    const soak::DescriptorFigures figures = soak::ReadDescriptorFigures(reader);
    EXPECT_EQ(figures.all, static_cast<long>(c.links.size()));
    EXPECT_EQ(figures.Own(), c.own);
  }
}

}  // namespace
