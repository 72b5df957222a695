// Test seams of the layer, in libraries that only test programs link: the
// kernel's in portlens_kernel_seams (which also puts a FreeLibrary of its own
// in place of the layer's), exhausted memory in portlens_allocation_seam.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/kernel/windef.h"

namespace platform {

class KernelReader;

namespace seams {

// Back to the shipped state: real modules, live kernel, readable directory.
// Drops module references and handles still held, so one test can't leak into
// the next.
void ResetAll();

// nullptr makes the Windows directory unreadable (GetWindowsDirectoryA gives 0).
void SetWindowsDirectory(const char* dir);
void SetMajorVersion(DWORD major);

// Replace or add one export of a built-in module; a null function removes it.
void SetExport(const char* module, const char* name, FARPROC fn);
// Remove a whole module, so loading it fails.
void RemoveModule(const char* module);
// Make FreeLibrary report failure (the reference stays held).
void SetFreeLibraryFails(bool fails);

// Where the layer reads processes and sockets; nullptr goes back to the live
// kernel.
void SetKernelReader(std::shared_ptr<KernelReader> reader);

// Exhausted memory on demand (portlens_allocation_seam replaces operator new
// with one that fails): the nth
// allocation made with new from now on fails with std::bad_alloc, counting
// only allocations of `bytes` bytes when bytes isn't 0. nth 0 turns it off.
void FailAllocation(long nth, size_t bytes = 0);
// Whether the failure armed last has happened.
bool AllocationFailed();

}  // namespace seams
}  // namespace platform
