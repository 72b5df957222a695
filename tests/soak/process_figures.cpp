#include "tests/soak/process_figures.h"

#include <malloc.h>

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

long OpenDescriptors() {
  std::vector<std::string> names;
  // The listing's own descriptor is counted too, the same at every reading.
  if (!platform::ProcKernelReader().ListDir("self/fd", &names)) return -1;
  return static_cast<long>(names.size());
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
