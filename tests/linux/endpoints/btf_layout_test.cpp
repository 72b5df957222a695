/*
 * Tests the search for struct offsets in the kernel's BTF type information. BtfBuilder puts
 * together small blobs, and BtfBytes() serves them through the same kind of read function that is
 * used for a real file. FindIteratorLayout() must then give exact offsets, or refuse input that is
 * cut short, damaged, too large or nested without end. The last test runs the search on the
 * running kernel's own type information, where that can be opened.
 */
#include "platform/linux/btf_layout.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/btf.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using platform::FindIteratorLayout;
using platform::IteratorLayout;

// Packs a type's info word: the flag in bit 31, the kind from bit 24, the member count at the
// bottom. A struct (kind 4) with 4 members and the flag set gives 0x84000004.
uint32_t InfoOf(uint32_t kind, bool kflag, uint32_t vlen) { return (kflag ? 1u << 31 : 0u) | kind << 24 | vlen; }
// In a struct with the flag set, a member's offset word carries the bit field's width in its top 8
// bits: width 1 at bit 17 gives 0x01000011. Width 0 marks an ordinary member.
uint32_t BitfieldAt(uint32_t bits, uint32_t bitOffset) { return bits << 24 | bitOffset; }

// Type information built byte for byte, as the kernel lays it out.
class BtfBuilder {
 public:
  // Returns the name's offset in the string section. Offset 0 is the empty string there, so an
  // unnamed type or member adds nothing.
  uint32_t Name(const std::string& name) {
    if (name.empty()) return 0;
    const uint32_t offset = static_cast<uint32_t>(m_strings.size());
    m_strings.append(name).push_back('\0');
    return offset;
  }
  // Ids are given in order, starting at 1. Records lie back to back without a length, so the
  // caller must add exactly the data that this kind and vlen call for before the next Type():
  // three Member() calls after a struct with a vlen of 3.
  uint32_t Type(const std::string& name, uint32_t kind, uint32_t vlen, uint32_t sizeOrType, bool kflag = false) {
    btf_type type;
    type.name_off = Name(name);
    type.info = InfoOf(kind, kflag, vlen);
    type.size = sizeOrType;
    Append(&type, sizeof type);
    return ++m_lastId;
  }
  // The offset is in bits, which is why callers write byte offsets as 1216 * 8.
  void Member(const std::string& name, uint32_t type, uint32_t offset) {
    btf_member member{Name(name), type, offset};
    Append(&member, sizeof member);
  }
  // Filler for the data that follows some kinds, such as 4 bytes after an integer. A reader that
  // skips the wrong amount would take filler for a type record.
  void Extra(size_t bytes) { m_types.append(bytes, '\x5a'); }
  // The type id the next Type() gets.
  uint32_t NextId() const { return m_lastId + 1; }

  std::string Blob() const {
    btf_header header;
    std::memset(&header, 0, sizeof header);
    header.magic = BTF_MAGIC;
    header.version = BTF_VERSION;
    header.hdr_len = sizeof header;
    // Section offsets count from the end of the header, so the types start at 0 and the strings
    // right behind them.
    header.type_off = 0;
    header.type_len = static_cast<uint32_t>(m_types.size());
    header.str_off = header.type_len;
    header.str_len = static_cast<uint32_t>(m_strings.size());
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + m_types + m_strings;
  }

 private:
  void Append(const void* data, size_t size) { m_types.append(static_cast<const char*>(data), size); }
  std::string m_types;
  // Starts with the single null that offset 0 refers to, so the first real name is at offset 1.
  std::string m_strings = std::string(1, '\0');
  uint32_t m_lastId = 0;
};

struct Variant {
  bool withTarget = true;
  bool unknownKind = false;
};

// The fields the iterator needs, some in nested unnamed members and one next
// to a bit field, among types of other kinds.
std::string KernelLike(Variant variant = {}) {
  BtfBuilder b;
  // Placed first, so a reader that doesn't know how long this record is can't find the start of
  // any type after it.
  if (variant.unknownKind) b.Type("odd", 30, 0, 0);
  const uint32_t integer = b.Type("int", BTF_KIND_INT, 0, 4);
  b.Extra(4);
  b.Type("pid_type", BTF_KIND_ENUM, 2, 4);
  b.Extra(2 * sizeof(btf_enum));
  b.Type("task_struct", BTF_KIND_STRUCT, 3, 4096);
  b.Member("state", integer, 0);
  b.Member("pid", integer, 1216 * 8);
  b.Member("tgid", integer, 1220 * 8);
  const uint32_t fileUnion = b.Type("", BTF_KIND_UNION, 2, 8);
  b.Member("f_inode", integer, 0);
  b.Member("f_other", integer, 0);
  b.Type("file", BTF_KIND_STRUCT, 2, 256);
  b.Member("f_mode", integer, 0);
  b.Member("", fileUnion, 32 * 8);
  // i_ino takes three steps to reach: byte 8 in this struct, which is at 0 in the union around it,
  // which is at byte 8 of inode. The offset expected is 8 + 0 + 8 = 16.
  const uint32_t inner = b.Type("", BTF_KIND_STRUCT, 1, 16);
  b.Member("i_ino", integer, 8 * 8);
  const uint32_t outer = b.Type("", BTF_KIND_UNION, 1, 16);
  b.Member("", inner, 0);
  const uint32_t superBlock = b.Type("super_block", BTF_KIND_STRUCT, 2, 1024);
  b.Member("s_list", integer, 0);
  b.Member("s_dev", integer, 16 * 8);
  const uint32_t superPointer = b.Type("", BTF_KIND_PTR, 0, superBlock);
  // The flag is set here, so every member's offset goes through BitfieldAt(), also for those that
  // are no bit fields. Reading the whole word as an offset would go wrong for i_mode, whose width
  // is 16.
  b.Type("inode", BTF_KIND_STRUCT, 4, 600, true);
  b.Member("i_mode", integer, BitfieldAt(16, 0));
  b.Member("i_flag", integer, BitfieldAt(1, 17));
  b.Member("", outer, BitfieldAt(0, 64));
  b.Member("i_sb", superPointer, BitfieldAt(0, 40 * 8));
  b.Type("", BTF_KIND_PTR, 0, integer);
  const uint32_t proto = b.Type("", BTF_KIND_FUNC_PROTO, 2, integer);
  b.Extra(2 * sizeof(btf_param));
  b.Type("", BTF_KIND_ARRAY, 0, 0);
  b.Extra(sizeof(btf_array));
  if (variant.withTarget) b.Type("bpf_iter_task_file", BTF_KIND_FUNC, 0, proto);
  // A forward declaration with the same name but no members, placed after the real struct: it must
  // not take the struct's place.
  b.Type("inode", BTF_KIND_FWD, 0, 0);
  return b.Blob();
}

// The returned function refers to blob and doesn't copy it, so blob must outlive it. A temporary
// is fine only within the same full expression, as in the calls below. Like pread, it returns
// fewer bytes near the end and 0 past it.
platform::BtfRead BtfBytes(const std::string& blob) {
  return [&blob](uint64_t offset, void* buffer, size_t size) -> long {
    if (offset >= blob.size()) return 0;
    const size_t n = std::min<size_t>(size, blob.size() - offset);
    std::memcpy(buffer, blob.data() + offset, n);
    return static_cast<long>(n);
  };
}

TEST(BtfLayout, FindsTheFieldsWhateverThePiecesItIsReadIn) {
  const std::string blob = KernelLike();
  // Type and member records are 12 bytes each, so these sizes read them in fragments, exactly one
  // at a time, one byte off, and the whole blob at once.
  for (size_t chunk : {1, 5, 12, 13, 4096}) {
    SCOPED_TRACE(chunk);
    IteratorLayout layout;
    ASSERT_TRUE(FindIteratorLayout(BtfBytes(blob), &layout, chunk));
    // The target is the 14th type that KernelLike() adds, counting from 1.
    EXPECT_EQ(layout.targetId, 14u);
    EXPECT_EQ(layout.taskPid, 1216);
    EXPECT_EQ(layout.taskTgid, 1220);
    EXPECT_EQ(layout.fileInode, 32);
    EXPECT_EQ(layout.inodeMode, 0);
    EXPECT_EQ(layout.inodeIno, 16);
    EXPECT_EQ(layout.inodeSb, 40);
    EXPECT_EQ(layout.superDev, 16);
  }
}

TEST(BtfLayout, RefusesWhatItCannotReadWhole) {
  IteratorLayout layout;
  EXPECT_FALSE(FindIteratorLayout(BtfBytes(KernelLike(Variant{false, false})), &layout));
  EXPECT_FALSE(layout.Complete()) << "no iterator target";
  EXPECT_FALSE(FindIteratorLayout(BtfBytes(KernelLike(Variant{true, true})), &layout)) << "a kind of unknown size";

  std::string notBtf = KernelLike();
  notBtf[0] ^= 0x01;
  EXPECT_FALSE(FindIteratorLayout(BtfBytes(notBtf), &layout));

  const std::string blob = KernelLike();
  // Every proper prefix must be refused, even the longest, which lacks only the null ending the
  // last name.
  for (size_t cut = 0; cut < blob.size(); ++cut) {
    const std::string shorter = blob.substr(0, cut);
    ASSERT_FALSE(FindIteratorLayout(BtfBytes(shorter), &layout, 7)) << "cut at " << cut;
  }
  // A read error is negative, unlike the 0 that marks the end of the data.
  const platform::BtfRead failing = [](uint64_t, void*, size_t) -> long { return -1; };
  EXPECT_FALSE(FindIteratorLayout(failing, &layout));
}

// The iterator's target and every struct it needs but task_struct, each
// field plainly in its struct.
void AddAllButTheTask(BtfBuilder* b, uint32_t integer) {
  b->Type("file", BTF_KIND_STRUCT, 1, 64);
  b->Member("f_inode", integer, 0);
  b->Type("super_block", BTF_KIND_STRUCT, 1, 64);
  b->Member("s_dev", integer, 0);
  b->Type("inode", BTF_KIND_STRUCT, 3, 64);
  b->Member("i_mode", integer, 0);
  b->Member("i_ino", integer, 8 * 8);
  b->Member("i_sb", integer, 16 * 8);
  b->Type("bpf_iter_task_file", BTF_KIND_FUNC, 0, 0);
}

// Every field but task_struct.pid, which sits `depth` unnamed unions down.
std::string PidNestedIn(int depth) {
  BtfBuilder b;
  const uint32_t integer = b.Type("int", BTF_KIND_INT, 0, 4);
  b.Extra(4);
  uint32_t holder = b.Type("", BTF_KIND_UNION, 1, 4);
  b.Member("pid", integer, 0);
  // Runs depth - 1 times, since the first union already holds pid itself. Each new union holds the
  // previous one at offset 0, so pid stays at byte 8 of task_struct whatever the depth.
  for (int level = 1; level < depth; ++level) {
    const uint32_t inner = holder;
    holder = b.Type("", BTF_KIND_UNION, 1, 4);
    b.Member("", inner, 0);
  }
  b.Type("task_struct", BTF_KIND_STRUCT, 2, 64);
  b.Member("", holder, 8 * 8);
  b.Member("tgid", integer, 12 * 8);
  AddAllButTheTask(&b, integer);
  return b.Blob();
}

TEST(BtfLayout, FollowsUnnamedMembersDownToTheDepthBound) {
  // Goes one past the bound: the last round must fail and leave taskPid at -1.
  for (int depth = 1; depth <= platform::kMaxUnnamedDepth + 1; ++depth) {
    SCOPED_TRACE(depth);
    IteratorLayout layout;
    const bool found = FindIteratorLayout(BtfBytes(PidNestedIn(depth)), &layout);
    EXPECT_EQ(found, depth <= platform::kMaxUnnamedDepth);
    EXPECT_EQ(layout.taskPid, found ? 8 : -1);
  }
}

// The fields the iterator needs, and in task_struct `width` unnamed members
// of one union that holds `width` unnamed members of itself, each at its
// own offset: every level down holds `width` times as many as the last.
std::string SelfNested(uint32_t width) {
  BtfBuilder b;
  const uint32_t integer = b.Type("int", BTF_KIND_INT, 0, 4);
  b.Extra(4);
  // Taken before the union is added, because its members refer to the union's own id.
  const uint32_t loop = b.NextId();
  b.Type("", BTF_KIND_UNION, width, 4096);
  // Each member has a different offset, so a search can't treat them as one repeated member. At a
  // width of 400 there are 160,000 places two levels down and 64 million after three.
  for (uint32_t i = 0; i < width; ++i) b.Member("", loop, i * 8);
  b.Type("task_struct", BTF_KIND_STRUCT, width, 4096);
  for (uint32_t i = 0; i < width; ++i) b.Member("", loop, i * 8);
  AddAllButTheTask(&b, integer);
  // Named last, so every level is searched for them.
  b.Name("pid");
  b.Name("tgid");
  return b.Blob();
}

// Searches with 256 MiB of address space to spare, where a search that
// allocates without bound ends in std::bad_alloc, which aborts. Exits 0 when
// it found nothing, 1 when it found a layout.
[[noreturn]] void SearchInLittleMemory(const std::string& blob) {
  long pages = 0;
  // The first number in statm is the size of the process's address space in pages. The limit
  // covers all of it, so what is already mapped has to be added to the spare amount.
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t spare = rlim_t{256} << 20;
  const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + spare, RLIM_INFINITY};
  // Exit code 3 keeps a failed setup apart from both results of the search.
  if (pages <= 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
  IteratorLayout layout;
  _exit(FindIteratorLayout(BtfBytes(blob), &layout) ? 1 : 0);
}

TEST(BtfLayout, HostileNestingEndsInBoundedMemory) {
  const std::string blob = SelfNested(400);
  ASSERT_LT(blob.size(), 16u << 10);
  // Runs in a child process, so the lowered limit and the exit don't touch the other tests.
  EXPECT_EXIT(SearchInLittleMemory(blob), ::testing::ExitedWithCode(0), "");
}

TEST(BtfLayout, RefusesSectionsPastTheSizeBoundUnread) {
  const std::string blob = KernelLike();
  for (const auto field : {&btf_header::type_len, &btf_header::str_len}) {
    std::string huge = blob;
    btf_header header;
    std::memcpy(&header, huge.data(), sizeof header);
    // One section alone claims the full bound, so together with the other one the total is above
    // it.
    header.*field = static_cast<uint32_t>(platform::kMaxBtfBytes);
    std::memcpy(&huge[0], &header, sizeof header);
    uint64_t furthest = 0;
    const platform::BtfRead read = [&](uint64_t offset, void* buffer, size_t size) -> long {
      // Records how far reads were asked to go, not what they returned. Ending at the header's
      // size proves that the lengths were checked before any section was read.
      furthest = std::max<uint64_t>(furthest, offset + size);
      return BtfBytes(huge)(offset, buffer, size);
    };
    IteratorLayout layout;
    EXPECT_FALSE(FindIteratorLayout(read, &layout));
    EXPECT_EQ(furthest, sizeof header);
  }
}

// The running kernel's own file, where it has one, read as the descriptor
// iterator reads it: pid and tgid are neighbours, and i_mode opens struct
// inode.
TEST(BtfLayout, FindsTheRunningKernelsLayout) {
  const int fd = open("/sys/kernel/btf/vmlinux", O_RDONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no kernel type information";
  const platform::BtfRead read = [fd](uint64_t offset, void* buffer, size_t size) -> long {
    return pread(fd, buffer, size, static_cast<off_t>(offset));
  };
  IteratorLayout layout;
  const bool found = FindIteratorLayout(read, &layout);
  // Closed before the assertion, which returns from the test when it fails.
  close(fd);
  ASSERT_TRUE(found);
  EXPECT_EQ(layout.taskTgid, layout.taskPid + 4);
  EXPECT_EQ(layout.inodeMode, 0);
  for (int32_t offset : {layout.fileInode, layout.inodeIno, layout.inodeSb, layout.superDev}) EXPECT_GT(offset, 0);
}

}  // namespace
