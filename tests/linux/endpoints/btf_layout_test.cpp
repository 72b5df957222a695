/*
 * Builds small blobs of BTF, the kernel's type information, and checks which ids and field offsets
 * FindIteratorLayout takes from them. BtfBuilder collects types and names, KernelLike uses it to
 * describe the structures the search needs, and BtfBytes serves the result through a read
 * callback. The good blob must give the same layout whatever the read size, while damaged,
 * incomplete or shortened ones must be refused.
 */
#include "platform/linux/btf_layout.h"

#include <gtest/gtest.h>
#include <linux/btf.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using platform::FindIteratorLayout;
using platform::IteratorLayout;

// The member count is in the low bits, the kind starts at bit 24 and the flag is bit 31. A struct,
// kind 4, with three members and the flag set gives 0x84000003.
uint32_t InfoOf(uint32_t kind, bool kflag, uint32_t vlen) { return (kflag ? 1u << 31 : 0u) | kind << 24 | vlen; }
// Used for members of a type whose flag is set: the width is in the top 8 bits, the bit offset in
// the lower 24. BitfieldAt(1, 17) gives 0x01000011; a width of 0 marks an ordinary field.
uint32_t BitfieldAt(uint32_t bits, uint32_t bitOffset) { return bits << 24 | bitOffset; }

// Type information built byte for byte, as the kernel lays it out.
class BtfBuilder {
 public:
  // Offset 0 is the empty name, because the table starts with a zero byte. The first real name
  // goes to offset 1; after "int" and its terminator the next one goes to 5.
  uint32_t Name(const std::string& name) {
    if (name.empty()) return 0;
    const uint32_t offset = static_cast<uint32_t>(m_strings.size());
    m_strings.append(name).push_back('\0');
    return offset;
  }
  // Returns the id of the new type. Ids follow the order of the calls and start at 1, since BTF
  // keeps 0 for void. Members or extra bytes of a type must be added directly after it, before the
  // next call to Type.
  uint32_t Type(const std::string& name, uint32_t kind, uint32_t vlen, uint32_t sizeOrType, bool kflag = false) {
    btf_type type;
    type.name_off = Name(name);
    type.info = InfoOf(kind, kflag, vlen);
    type.size = sizeOrType;
    Append(&type, sizeof type);
    return ++m_lastId;
  }
  void Member(const std::string& name, uint32_t type, uint32_t offset) {
    btf_member member{Name(name), type, offset};
    Append(&member, sizeof member);
  }
  void Extra(size_t bytes) { m_types.append(bytes, '\x5a'); }

  // Both offsets count from the end of the header, so the types start at 0 and the strings where
  // the types end.
  std::string Blob() const {
    btf_header header;
    std::memset(&header, 0, sizeof header);
    header.magic = BTF_MAGIC;
    header.version = BTF_VERSION;
    header.hdr_len = sizeof header;
    header.type_off = 0;
    header.type_len = static_cast<uint32_t>(m_types.size());
    header.str_off = header.type_len;
    header.str_len = static_cast<uint32_t>(m_strings.size());
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + m_types + m_strings;
  }

 private:
  void Append(const void* data, size_t size) { m_types.append(static_cast<const char*>(data), size); }
  std::string m_types;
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
  // It comes first, so a reader that cannot tell its size can find none of the types behind it.
  if (variant.unknownKind) b.Type("odd", 30, 0, 0);
  const uint32_t integer = b.Type("int", BTF_KIND_INT, 0, 4);
  // An integer type is followed by 4 bytes of its own, which the reader has to step over to reach
  // the next type.
  b.Extra(4);
  b.Type("pid_type", BTF_KIND_ENUM, 2, 4);
  b.Extra(2 * sizeof(btf_enum));
  b.Type("task_struct", BTF_KIND_STRUCT, 3, 4096);
  b.Member("state", integer, 0);
  // Member offsets are in bits here, so byte 1216 is stored as 9728.
  b.Member("pid", integer, 1216 * 8);
  b.Member("tgid", integer, 1220 * 8);
  // The unnamed union is added before "file", because that member needs its id and nothing may
  // come between a type and its members.
  const uint32_t fileUnion = b.Type("", BTF_KIND_UNION, 2, 8);
  b.Member("f_inode", integer, 0);
  b.Member("f_other", integer, 0);
  b.Type("file", BTF_KIND_STRUCT, 2, 256);
  b.Member("f_mode", integer, 0);
  b.Member("", fileUnion, 32 * 8);
  // i_ino lies 8 bytes into this struct, the struct 0 bytes into the union, and the union 64 bits,
  // or 8 bytes, into inode: together 16.
  const uint32_t inner = b.Type("", BTF_KIND_STRUCT, 1, 16);
  b.Member("i_ino", integer, 8 * 8);
  const uint32_t outer = b.Type("", BTF_KIND_UNION, 1, 16);
  b.Member("", inner, 0);
  b.Type("inode", BTF_KIND_STRUCT, 3, 600, true);
  b.Member("i_mode", integer, BitfieldAt(16, 0));
  b.Member("i_flag", integer, BitfieldAt(1, 17));
  b.Member("", outer, BitfieldAt(0, 64));
  b.Type("", BTF_KIND_PTR, 0, integer);
  const uint32_t proto = b.Type("", BTF_KIND_FUNC_PROTO, 2, integer);
  b.Extra(2 * sizeof(btf_param));
  b.Type("", BTF_KIND_ARRAY, 0, 0);
  b.Extra(sizeof(btf_array));
  if (variant.withTarget) b.Type("bpf_iter_task_file", BTF_KIND_FUNC, 0, proto);
  // A forward declaration with the same name and no members; it must not replace the real inode
  // struct.
  b.Type("inode", BTF_KIND_FWD, 0, 0);
  return b.Blob();
}

// The callback keeps a reference, so blob must outlive it. A temporary passed within the call to
// FindIteratorLayout lives long enough. Near the end it returns fewer bytes than asked for, and 0
// past the end.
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
  // A btf_type takes 12 bytes: sizes 1 and 5 split it, 12 matches it, and 13 reads into the next
  // record.
  for (size_t chunk : {1, 5, 12, 13, 4096}) {
    SCOPED_TRACE(chunk);
    IteratorLayout layout;
    ASSERT_TRUE(FindIteratorLayout(BtfBytes(blob), &layout, chunk));
    // The iterator function is the twelfth type added, counting from the integer as 1.
    EXPECT_EQ(layout.targetId, 12u);
    EXPECT_EQ(layout.taskPid, 1216);
    EXPECT_EQ(layout.taskTgid, 1220);
    EXPECT_EQ(layout.fileInode, 32);
    EXPECT_EQ(layout.inodeMode, 0);
    EXPECT_EQ(layout.inodeIno, 16);
  }
}

TEST(BtfLayout, RefusesWhatItCannotReadWhole) {
  IteratorLayout layout;
  EXPECT_FALSE(FindIteratorLayout(BtfBytes(KernelLike(Variant{false, false})), &layout));
  EXPECT_FALSE(layout.Complete()) << "no iterator target";
  EXPECT_FALSE(FindIteratorLayout(BtfBytes(KernelLike(Variant{true, true})), &layout)) << "a kind of unknown size";

  std::string notBtf = KernelLike();
  // The first byte belongs to the magic number, so one flipped bit is enough to make this
  // something other than BTF.
  notBtf[0] ^= 0x01;
  EXPECT_FALSE(FindIteratorLayout(BtfBytes(notBtf), &layout));

  const std::string blob = KernelLike();
  // The full length is left out, so each blob here lacks at least one byte. A cut in the strings
  // at the end must be noticed too, although all types are still there.
  for (size_t cut = 0; cut < blob.size(); ++cut) {
    const std::string shorter = blob.substr(0, cut);
    ASSERT_FALSE(FindIteratorLayout(BtfBytes(shorter), &layout, 7)) << "cut at " << cut;
  }
  // A negative result is a read error, unlike the 0 that marks the end.
  const platform::BtfRead failing = [](uint64_t, void*, size_t) -> long { return -1; };
  EXPECT_FALSE(FindIteratorLayout(failing, &layout));
}

}  // namespace
