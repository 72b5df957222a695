// Every process's descriptors in one pass of a BPF task-file iterator: what
// a listing and a stat of each /proc/<pid>/fd entry give, at a small part of
// their cost. It needs CAP_BPF and CAP_PERFMON (or CAP_SYS_ADMIN), the
// kernel's type information, and the initial pid namespace, where the
// kernel's process ids are the ones /proc shows.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/btf_layout.h"
#include "platform/linux/kernel_reader.h"

namespace platform {

// The descriptors of every process, each process's in ascending order; of
// our own, those the iterator doesn't open for itself. A descriptor names a
// socket only when its inode is of the socket file system (the device is
// compared, not just the inode number). False, with nothing read, when the
// kernel doesn't offer the iterator to this process, or when what it returns
// fails the check against sockets of our own, one in our own table and one
// in a thread's unshared table, each with its pid, descriptor, inode and
// device (in another pid namespace, say, or with a wrong offset).
bool ReadDescriptorsInKernel(const std::string& btfPath, std::vector<HeldDescriptor>* descriptors);

// The same with the layout at hand; a wrong offset fails the check.
bool ReadDescriptorsWithLayout(const IteratorLayout& layout, std::vector<HeldDescriptor>* descriptors);

}  // namespace platform
