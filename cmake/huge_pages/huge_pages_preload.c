/* Preloaded into the compilers: asks for transparent huge pages on every large
 * private anonymous mapping, which is where GCC keeps its collected heap.
 * Where the kernel gives huge pages only on request, a compiler otherwise
 * takes a page fault for every 4 KiB it touches; on a virtual machine those
 * faults cost a fifth of a compile. The advice changes nothing the compiler
 * computes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>

typedef void *(*mmap_function)(void *, size_t, int, int, int, off_t);

enum { huge_page_size = 2 << 20 };

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
  static mmap_function next;
  if (!next) {
    next = (mmap_function)dlsym(RTLD_NEXT, "mmap");
    if (!next) {
      errno = ENOSYS;
      return MAP_FAILED;
    }
  }
  void *mapping = next(address, length, protection, flags, fd, offset);
  /* Reserved-only ranges (sanitizer shadows, guard areas) stay as they are. */
  if (mapping != MAP_FAILED && length >= huge_page_size && (flags & MAP_ANONYMOUS) && (flags & MAP_PRIVATE) &&
      !(flags & MAP_NORESERVE))
    madvise(mapping, length, MADV_HUGEPAGE);
  return mapping;
}
