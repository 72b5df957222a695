#include "tests/soak/process_figures.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/kernel_reader.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface (its header doesn't ship
// with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak {

namespace {

// Qt names every thread of a thread pool so (the kernel keeps 15 bytes of a
// thread's name: this one fits whole).
constexpr char kPoolThreadName[] = "Thread (pooled)\n";

}  // namespace

long DescriptorFigures::Own() const { return all - std::min(poolThreads, eventfds); }

DescriptorFigures ReadDescriptorFigures(const platform::KernelReader& reader) {
  DescriptorFigures figures;
  std::vector<std::string> names;
  if (!reader.ListDir("self/fd", &names)) return figures;
  figures.all = static_cast<long>(names.size());
  std::string target;
  for (const std::string& fd : names) {
    if (reader.ReadLink("self/fd/" + fd, &target) && target == "anon_inode:[eventfd]") ++figures.eventfds;
  }
  // After the descriptors: reading a thread's name opens one for a moment.
  std::vector<std::string> threads;
  std::string name;
  if (reader.ListDir("self/task", &threads)) {
    for (const std::string& tid : threads) {
      if (reader.ReadFile("self/task/" + tid + "/comm", &name) && name == kPoolThreadName) ++figures.poolThreads;
    }
  }
  return figures;
}

void ReturnFreeMemory() { malloc_trim(0); }

long ResidentKib() {
  std::string status;
  if (!platform::ProcKernelReader().ReadFile("self/status", &status)) return -1;
  size_t at = status.find("\nVmRSS:");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + 7, nullptr, 10);
}

long HeapInUseKib() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
}

}  // namespace soak
