#include "platform/linux/descriptor_iterator.h"

#include <fcntl.h>
#include <linux/bpf.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/linux/bpf_privilege.h"
#include "platform/linux/btf_layout.h"
#include "platform/linux/fd_closer.h"

namespace platform {
namespace {

// The iterator's context, struct bpf_iter__task_file: one 8-byte slot per
// argument of its target.
constexpr int16_t kContextMeta = 0;
constexpr int16_t kContextTask = 8;
constexpr int16_t kContextFd = 16;
constexpr int16_t kContextFile = 24;
constexpr int16_t kMetaSeq = 0;  // struct bpf_iter_meta begins with the seq_file
// A record: u64 socket inode (0 for anything else) | u32 tgid | u32 fd |
// u32 device of the inode's file system | u32 pid of the task.
constexpr size_t kRecordSize = 24;

bpf_insn Instruction(uint8_t code, uint8_t dst, uint8_t src, int16_t offset, int32_t imm) {
  bpf_insn instruction;
  std::memset(&instruction, 0, sizeof instruction);
  instruction.code = code;
  instruction.dst_reg = dst & 0xf;
  instruction.src_reg = src & 0xf;
  instruction.off = offset;
  instruction.imm = imm;
  return instruction;
}

bpf_insn Load(uint8_t size, uint8_t dst, uint8_t src, int16_t offset) {
  return Instruction(BPF_LDX | BPF_MEM | size, dst, src, offset, 0);
}
bpf_insn Store(uint8_t size, uint8_t dst, uint8_t src, int16_t offset) {
  return Instruction(BPF_STX | BPF_MEM | size, dst, src, offset, 0);
}
bpf_insn MoveRegister(uint8_t dst, uint8_t src) { return Instruction(BPF_ALU64 | BPF_MOV | BPF_X, dst, src, 0, 0); }
bpf_insn MoveValue(uint8_t dst, int32_t value) { return Instruction(BPF_ALU64 | BPF_MOV | BPF_K, dst, 0, 0, value); }

// The program as instructions, or empty when an offset doesn't fit one.
// socketDevice is the socket file system's device, in the kernel's encoding.
std::vector<bpf_insn> BuildProgram(const IteratorLayout& layout, uint32_t socketDevice) {
  for (int32_t offset : {layout.taskPid, layout.taskTgid, layout.fileInode, layout.inodeMode, layout.inodeIno,
                         layout.inodeSb, layout.superDev}) {
    if (offset < 0 || offset > INT16_MAX) return {};
  }
  const auto at = [](int32_t offset) { return static_cast<int16_t>(offset); };
  std::vector<bpf_insn> program;
  std::vector<size_t> toEnd, toWrite;  // jumps to patch
  const auto emit = [&program](bpf_insn instruction) {
    program.push_back(instruction);
    return program.size() - 1;
  };
  // The record is built at r10 - 24.
  constexpr int16_t kInode = -24, kTgid = -16, kFd = -12, kDevice = -8, kPid = -4;
  emit(MoveRegister(6, 1));
  emit(Load(BPF_DW, 7, 6, kContextTask));
  toEnd.push_back(emit(Instruction(BPF_JMP | BPF_JEQ | BPF_K, 7, 0, 0, 0)));  // the call after the last one
  emit(Load(BPF_DW, 8, 6, kContextFile));
  toEnd.push_back(emit(Instruction(BPF_JMP | BPF_JEQ | BPF_K, 8, 0, 0, 0)));
  // Both ids go out: the reader keeps a process's own table (pid == tgid),
  // as /proc/<pid>/fd shows it, and its check proves the pid offset.
  emit(Load(BPF_W, 1, 7, at(layout.taskPid)));
  emit(Store(BPF_W, 10, 1, kPid));
  emit(Load(BPF_W, 1, 7, at(layout.taskTgid)));
  emit(Store(BPF_W, 10, 1, kTgid));
  emit(Load(BPF_W, 1, 6, kContextFd));
  emit(Store(BPF_W, 10, 1, kFd));
  emit(MoveValue(1, 0));
  emit(Store(BPF_DW, 10, 1, kInode));
  emit(Store(BPF_W, 10, 1, kDevice));
  emit(Load(BPF_DW, 3, 8, at(layout.fileInode)));
  toWrite.push_back(emit(Instruction(BPF_JMP | BPF_JEQ | BPF_K, 3, 0, 0, 0)));
  emit(Load(BPF_H, 1, 3, at(layout.inodeMode)));
  emit(Instruction(BPF_ALU64 | BPF_AND | BPF_K, 1, 0, 0, S_IFMT));
  toWrite.push_back(emit(Instruction(BPF_JMP | BPF_JNE | BPF_K, 1, 0, 0, S_IFSOCK)));
  // Inode numbers are unique only within one file system: only a socket of
  // the socket file system is named; a socket file elsewhere writes inode 0.
  // The device goes out either way, for the reader's check.
  emit(Load(BPF_DW, 4, 3, at(layout.inodeSb)));
  toWrite.push_back(emit(Instruction(BPF_JMP | BPF_JEQ | BPF_K, 4, 0, 0, 0)));
  emit(Load(BPF_W, 1, 4, at(layout.superDev)));
  emit(Store(BPF_W, 10, 1, kDevice));
  toWrite.push_back(emit(Instruction(BPF_JMP32 | BPF_JNE | BPF_K, 1, 0, 0, static_cast<int32_t>(socketDevice))));
  emit(Load(BPF_DW, 1, 3, at(layout.inodeIno)));
  emit(Store(BPF_DW, 10, 1, kInode));
  const size_t write = program.size();
  emit(Load(BPF_DW, 1, 6, kContextMeta));
  emit(Load(BPF_DW, 1, 1, kMetaSeq));
  emit(MoveRegister(2, 10));
  emit(Instruction(BPF_ALU64 | BPF_ADD, 2, 0, 0, -static_cast<int32_t>(kRecordSize)));  // BPF_K is 0
  emit(MoveValue(3, kRecordSize));
  emit(Instruction(BPF_JMP | BPF_CALL, 0, 0, 0, BPF_FUNC_seq_write));
  const size_t end = program.size();
  emit(MoveValue(0, 0));
  emit(Instruction(BPF_JMP | BPF_EXIT, 0, 0, 0, 0));
  for (size_t jump : toEnd) program[jump].off = static_cast<int16_t>(end - jump - 1);
  for (size_t jump : toWrite) program[jump].off = static_cast<int16_t>(write - jump - 1);
  return program;
}

long Bpf(int command, bpf_attr* attr) { return ::syscall(SYS_bpf, command, attr, sizeof *attr); }

bool LayoutFrom(const std::string& btfPath, IteratorLayout* layout) {
  FdCloser btf(::open(btfPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (btf.get() < 0) return false;
  // Reads by position, as the search goes back to the types on each pass. An interrupted read is
  // tried again, since the search would take a negative count as the end of its work.
  const BtfRead read = [&btf](uint64_t offset, void* buffer, size_t size) -> long {
    for (;;) {
      const ssize_t n = ::pread(btf.get(), buffer, size, static_cast<off_t>(offset));
      if (n >= 0 || errno != EINTR) return n;
    }
  };
  return FindIteratorLayout(read, layout);
}

// An iterator's descriptor, ready to be read; -1 when the kernel refuses.
int OpenIterator(const IteratorLayout& layout, uint32_t socketDevice) {
  const std::vector<bpf_insn> program = BuildProgram(layout, socketDevice);
  if (program.empty()) return -1;
  static const char kLicense[] = "Dual BSD/GPL";  // the helper that writes records asks for a GPL-compatible one
  bpf_attr load;
  std::memset(&load, 0, sizeof load);
  load.prog_type = BPF_PROG_TYPE_TRACING;
  load.expected_attach_type = BPF_TRACE_ITER;
  load.attach_btf_id = layout.targetId;
  load.insns = reinterpret_cast<uintptr_t>(program.data());
  load.insn_cnt = static_cast<uint32_t>(program.size());
  load.license = reinterpret_cast<uintptr_t>(kLicense);
  std::strncpy(load.prog_name, "portlens_fds", sizeof load.prog_name - 1);
  FdCloser loaded(static_cast<int>(Bpf(BPF_PROG_LOAD, &load)));
  if (loaded.get() < 0) return -1;
  bpf_attr link;
  std::memset(&link, 0, sizeof link);
  link.link_create.prog_fd = static_cast<uint32_t>(loaded.get());
  link.link_create.attach_type = BPF_TRACE_ITER;
  FdCloser linked(static_cast<int>(Bpf(BPF_LINK_CREATE, &link)));
  if (linked.get() < 0) return -1;
  bpf_attr iterator;
  std::memset(&iterator, 0, sizeof iterator);
  iterator.iter_create.link_fd = static_cast<uint32_t>(linked.get());
  return static_cast<int>(Bpf(BPF_ITER_CREATE, &iterator));
}

struct Record {
  uint64_t inode = 0;
  uint32_t tgid = 0;
  uint32_t fd = 0;
  uint32_t device = 0;  // the kernel's encoding: major << 20 | minor
  uint32_t pid = 0;
};

bool ReadRecords(int iterator, std::vector<Record>* records) {
  alignas(uint64_t) char buffer[kRecordSize * 4096];
  size_t carried = 0;  // bytes of a record cut by the last read
  for (;;) {
    const ssize_t n = ::read(iterator, buffer + carried, sizeof buffer - carried);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return carried == 0;
    const size_t have = carried + static_cast<size_t>(n);
    size_t at = 0;
    for (; at + kRecordSize <= have; at += kRecordSize) {
      Record r;
      std::memcpy(&r.inode, buffer + at, 8);
      std::memcpy(&r.tgid, buffer + at + 8, 4);
      std::memcpy(&r.fd, buffer + at + 12, 4);
      std::memcpy(&r.device, buffer + at + 16, 4);
      std::memcpy(&r.pid, buffer + at + 20, 4);
      records->push_back(r);
    }
    carried = have - at;
    std::memmove(buffer, buffer + at, carried);
  }
}

// A socket the records must show with every field right.
struct Probe {
  uint32_t pid = 0;
  uint32_t fd = 0;
  uint64_t inode = 0;
  uint32_t device = 0;
};

bool OpenProbe(int fd, uint32_t pid, Probe* probe) {
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  probe->pid = pid;
  probe->fd = static_cast<uint32_t>(fd);
  probe->inode = static_cast<uint64_t>(info.st_ino);
  probe->device = (static_cast<uint32_t>(major(info.st_dev)) << 20) | static_cast<uint32_t>(minor(info.st_dev));
  return true;
}

bool Shows(const std::vector<Record>& records, uint32_t tgid, const Probe& probe) {
  return std::any_of(records.begin(), records.end(), [&](const Record& r) {
    return r.tgid == tgid && r.pid == probe.pid && r.fd == probe.fd && r.inode == probe.inode &&
           r.device == probe.device;
  });
}

// A thread with a descriptor table of its own and a socket in it, kept while
// the iterator runs: the records must show it under the thread's own id, or
// the pid offset is wrong.
class UnsharedThread {
 public:
  UnsharedThread() {
    try {
      m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ready; });
  }
  ~UnsharedThread() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  UnsharedThread(const UnsharedThread&) = delete;
  UnsharedThread& operator=(const UnsharedThread&) = delete;
  // False when the thread couldn't be had.
  bool Ready(Probe* probe) const {
    *probe = m_probe;
    return m_ok;
  }

 private:
  void Run() {
    int fd = -1;
    if (::unshare(CLONE_FILES) == 0) {
      fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      m_ok = OpenProbe(fd, static_cast<uint32_t>(::gettid()), &m_probe);
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_done; });
    if (fd >= 0) ::close(fd);
  }

  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ready = false;
  bool m_done = false;
  bool m_ok = false;
  Probe m_probe;
};

}  // namespace

bool ReadDescriptorsInKernel(const std::string& btfPath, std::vector<HeldDescriptor>* descriptors) {
  descriptors->clear();
  IteratorLayout layout;
  return MayLoadTracingPrograms() && LayoutFrom(btfPath, &layout) && ReadDescriptorsWithLayout(layout, descriptors);
}

bool ReadDescriptorsWithLayout(const IteratorLayout& layout, std::vector<HeldDescriptor>* descriptors) {
  descriptors->clear();
  if (!MayLoadTracingPrograms()) return false;
  // Sockets of our own that the records must show as ours, with every field
  // the program reads: they prove the offsets, and that the kernel's pids
  // are the ones /proc shows.
  const uint32_t self = static_cast<uint32_t>(::getpid());
  FdCloser probeSocket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  Probe probe, threadProbe;
  if (!OpenProbe(probeSocket.get(), self, &probe)) return false;
  std::vector<Record> records;
  {
    UnsharedThread thread;
    if (!thread.Ready(&threadProbe)) return false;
    FdCloser iterator(OpenIterator(layout, probe.device));
    if (iterator.get() < 0 || !ReadRecords(iterator.get(), &records)) return false;
    if (!Shows(records, self, probe) || !Shows(records, self, threadProbe)) return false;
    // The probe and the iterator are gone once this returns.
    const uint32_t iteratorFd = static_cast<uint32_t>(iterator.get());
    for (const Record& r : records) {
      if (r.pid != r.tgid || (r.tgid == self && (r.fd == probe.fd || r.fd == iteratorFd))) continue;
      descriptors->push_back(HeldDescriptor{r.tgid, r.fd, r.inode});
    }
  }
  return true;
}

}  // namespace platform
