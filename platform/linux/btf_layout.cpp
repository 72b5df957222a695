/*
 * Streams through a BTF image with the caller's read function and fills in an IteratorLayout. The
 * string section goes first: it turns the wanted names into string offsets, so that the types can
 * be matched by comparing integers. One pass over the type section then records the target's id
 * and the named members of the four structs, and queues their unnamed members. Each further pass
 * resolves one level of that queue, which LayoutSearch holds between passes. Types are numbered by
 * their position alone, so a pass has to step over each one by its exact size to keep the ids
 * right.
 */
#include "platform/linux/btf_layout.h"

#include <linux/btf.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <vector>

namespace platform {
namespace {

// The order is that of kNames, which is indexed by these values; kNameCount also serves as "no
// owner".
enum Name { kTarget, kTask, kFile, kInode, kSuper, kPid, kTgid, kFileInode, kMode, kIno, kSb, kDev, kNameCount };
constexpr std::string_view kNames[kNameCount] = {"bpf_iter_task_file",
                                                 "task_struct",
                                                 "file",
                                                 "inode",
                                                 "super_block",
                                                 "pid",
                                                 "tgid",
                                                 "f_inode",
                                                 "i_mode",
                                                 "i_ino",
                                                 "i_sb",
                                                 "s_dev"};
// The length of "bpf_iter_task_file". A longer name added to kNames would never match until this
// grows with it, since FindNames gives up on strings above it.
constexpr size_t kLongestName = 18;
constexpr uint32_t kAbsent = UINT32_MAX;

// One section of the file, read front to back through one buffer.
class SectionStream {
 public:
  // Keeps a reference to read, which must outlive the stream. A chunk of 0 becomes 1, as an empty
  // buffer would make Fill report the end at once.
  SectionStream(const BtfRead& read, uint64_t begin, uint64_t length, size_t chunk)
      : m_read(read), m_next(begin), m_end(begin + length), m_buffer(std::max<size_t>(chunk, 1)) {}

  bool AtEnd() const { return m_pos == m_have && m_next == m_end; }
  bool Failed() const { return m_failed; }

  // Copies across refills, so a value may straddle two chunks. False at the section's end as well
  // as on a failed read; only the latter sets Failed().
  bool Take(void* out, size_t size) {
    auto* to = static_cast<char*>(out);
    while (size > 0) {
      if (m_pos == m_have && !Fill()) return false;
      const size_t n = std::min(size, m_have - m_pos);
      std::memcpy(to, m_buffer.data() + m_pos, n);
      m_pos += n;
      to += n;
      size -= n;
    }
    return true;
  }

  // Bytes beyond the buffer are passed over without being read: with 10 buffered, skipping 50
  // moves m_next by 40. Going past the section's end is a failure.
  bool Skip(uint64_t size) {
    const size_t buffered = m_have - m_pos;
    if (size <= buffered) {
      m_pos += static_cast<size_t>(size);
      return true;
    }
    m_pos = m_have;
    size -= buffered;
    if (size > m_end - m_next) return Fail();
    m_next += size;
    return true;
  }

  // What is buffered and not yet taken, refilled when empty; false at the end.
  bool Piece(const char** data, size_t* size) {
    if (m_pos == m_have && !Fill()) return false;
    *data = m_buffer.data() + m_pos;
    *size = m_have - m_pos;
    m_pos = m_have;
    return true;
  }

 private:
  bool Fill() {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(m_buffer.size(), m_end - m_next));
    if (want == 0) return false;
    const long got = m_read(m_next, m_buffer.data(), want);
    // The section isn't finished here, so a read of 0 bytes means that the file is cut short.
    if (got <= 0 || static_cast<size_t>(got) > want) return Fail();
    m_have = static_cast<size_t>(got);
    m_pos = 0;
    m_next += m_have;
    return true;
  }
  bool Fail() {
    m_failed = true;
    return false;
  }

  const BtfRead& m_read;
  uint64_t m_next;
  uint64_t m_end;
  std::vector<char> m_buffer;
  size_t m_pos = 0;
  size_t m_have = 0;
  bool m_failed = false;
};

// The bytes that follow a type's common part, by kind; false for a kind
// this reader doesn't know the size of.
bool ExtraBytes(const btf_type& type, uint64_t* size) {
  // A struct with 3 members is followed by 3 btf_member entries of 12 bytes, 36 in all.
  const uint64_t vlen = BTF_INFO_VLEN(type.info);
  switch (BTF_INFO_KIND(type.info)) {
    case BTF_KIND_INT:
    case BTF_KIND_VAR:
    case BTF_KIND_DECL_TAG:
      *size = 4;
      return true;
    case BTF_KIND_ARRAY:
      *size = sizeof(btf_array);
      return true;
    case BTF_KIND_STRUCT:
    case BTF_KIND_UNION:
      *size = vlen * sizeof(btf_member);
      return true;
    case BTF_KIND_ENUM:
      *size = vlen * sizeof(btf_enum);
      return true;
    case BTF_KIND_FUNC_PROTO:
      *size = vlen * sizeof(btf_param);
      return true;
    case BTF_KIND_DATASEC:
      *size = vlen * sizeof(btf_var_secinfo);
      return true;
    case BTF_KIND_ENUM64:
      *size = vlen * sizeof(btf_enum64);
      return true;
    case BTF_KIND_PTR:
    case BTF_KIND_FWD:
    case BTF_KIND_TYPEDEF:
    case BTF_KIND_VOLATILE:
    case BTF_KIND_CONST:
    case BTF_KIND_RESTRICT:
    case BTF_KIND_FUNC:
    case BTF_KIND_FLOAT:
    case BTF_KIND_TYPE_TAG:
      *size = 0;
      return true;
    default:
      // Without the size the next type can't be found, so the callers give up.
      return false;
  }
}

// A type that is another under a qualifier or a second name.
bool IsAlias(uint32_t kind) {
  // Pointers are left out: what they point to doesn't lie inside the outer struct.
  return kind == BTF_KIND_TYPEDEF || kind == BTF_KIND_CONST || kind == BTF_KIND_VOLATILE || kind == BTF_KIND_TYPE_TAG;
}

// A member without a name: a nested struct or union whose members count as
// the outer one's, at its offset.
struct Anonymous {
  Name owner;
  uint32_t type;
  int64_t base;
};

class LayoutSearch {
 public:
  LayoutSearch(const BtfRead& read, size_t chunk, IteratorLayout* layout)
      : m_read(read), m_chunk(chunk), m_layout(layout) {}

  bool Run() {
    btf_header header;
    if (m_read(0, &header, sizeof header) != static_cast<long>(sizeof header)) return false;
    // Data of the other byte order fails on the magic. A header longer than the one known here is
    // accepted, because the sections are counted from hdr_len.
    if (header.magic != BTF_MAGIC || header.version != BTF_VERSION || header.hdr_len < sizeof header) return false;
    m_typesBegin = uint64_t{header.hdr_len} + header.type_off;
    m_typesLength = header.type_len;
    const uint64_t stringsBegin = uint64_t{header.hdr_len} + header.str_off;
    // The sums are made in 64 bits from 32-bit fields, so they can't wrap.
    if (m_typesBegin + m_typesLength > kMaxBtfBytes || stringsBegin + header.str_len > kMaxBtfBytes) return false;
    if (!FindNames(stringsBegin, header.str_len)) return false;
    for (uint32_t offset : m_nameOffsets) {
      if (offset == kAbsent) return false;
    }
    if (!ReadTypes()) return false;
    // Fields kept in unnamed unions or structs are a pass further each level
    // down.
    for (int depth = 0; depth < kMaxUnnamedDepth && !m_layout->Complete() && !m_anonymous.empty(); ++depth) {
      if (!ReadAnonymous()) return false;
    }
    return m_layout->Complete();
  }

 private:
  // Splits the section at its terminators while the pieces break it anywhere. If one ends after
  // "f_in", current, size and start carry over, and "ode" from the next completes "f_inode" at its
  // true offset.
  bool FindNames(uint64_t begin, uint64_t length) {
    std::fill(std::begin(m_nameOffsets), std::end(m_nameOffsets), kAbsent);
    SectionStream strings(m_read, begin, length, m_chunk);
    char current[kLongestName + 1];
    size_t size = 0;
    bool tooLong = false;
    uint64_t start = 0;
    uint64_t at = 0;
    const char* data = nullptr;
    size_t left = 0;
    while (strings.Piece(&data, &left)) {
      while (left > 0) {
        const auto* end = static_cast<const char*>(std::memchr(data, '\0', left));
        const size_t run = end != nullptr ? static_cast<size_t>(end - data) : left;
        if (!tooLong && size + run <= kLongestName) {
          std::memcpy(current + size, data, run);
          size += run;
        } else {
          // Stays set until the terminator, so the tail of a long name split between pieces isn't
          // taken for a name.
          tooLong = true;
        }
        at += run;
        data += run;
        left -= run;
        if (end == nullptr) break;
        if (!tooLong) Match(std::string_view(current, size), start);
        ++at;
        ++data;
        --left;
        start = at;
        size = 0;
        tooLong = false;
      }
    }
    return !strings.Failed();
  }

  void Match(std::string_view name, uint64_t offset) {
    for (size_t i = 0; i < kNameCount; ++i) {
      if (name == kNames[i] && m_nameOffsets[i] == kAbsent) m_nameOffsets[i] = static_cast<uint32_t>(offset);
    }
  }

  bool Is(uint32_t nameOffset, Name name) const { return nameOffset == m_nameOffsets[name]; }

  // The struct a type's name makes it one of ours, or kNameCount.
  Name OwnerOf(const btf_type& type) const {
    if (BTF_INFO_KIND(type.info) != BTF_KIND_STRUCT) return kNameCount;
    for (Name owner : {kTask, kFile, kInode, kSuper}) {
      if (Is(type.name_off, owner)) return owner;
    }
    return kNameCount;
  }

  int32_t* FieldOf(Name owner, uint32_t nameOffset) const {
    switch (owner) {
      case kTask:
        if (Is(nameOffset, kPid)) return &m_layout->taskPid;
        if (Is(nameOffset, kTgid)) return &m_layout->taskTgid;
        return nullptr;
      case kFile:
        return Is(nameOffset, kFileInode) ? &m_layout->fileInode : nullptr;
      case kInode:
        if (Is(nameOffset, kMode)) return &m_layout->inodeMode;
        if (Is(nameOffset, kIno)) return &m_layout->inodeIno;
        if (Is(nameOffset, kSb)) return &m_layout->inodeSb;
        return nullptr;
      case kSuper:
        return Is(nameOffset, kDev) ? &m_layout->superDev : nullptr;
      default:
        return nullptr;
    }
  }

  bool TakeMembers(SectionStream* types, const btf_type& type) {
    // m_members is one buffer reused for each aggregate, so NoteMembers has to run before the next
    // call.
    m_members.resize(BTF_INFO_VLEN(type.info));
    return m_members.empty() || types->Take(m_members.data(), m_members.size() * sizeof(btf_member));
  }

  // An unnamed member to look into on the next pass; false past the bound.
  bool Note(std::vector<Anonymous>* anonymous, const Anonymous& member) {
    if (anonymous->size() >= kMaxUnnamedMembers) return false;
    anonymous->push_back(member);
    return true;
  }

  bool NoteMembers(const btf_type& type, Name owner, int64_t base, std::vector<Anonymous>* anonymous) {
    const bool bitfieldOffsets = BTF_INFO_KFLAG(type.info) != 0;
    for (const btf_member& member : m_members) {
      // With the kind flag set, the low 24 bits are the bit offset and the top 8 a bit field's
      // width. An offset of 0x08000040 gives 64 bits, byte 8; with a base of 16 the field lies at
      // 24.
      const uint32_t bits = bitfieldOffsets ? BTF_MEMBER_BIT_OFFSET(member.offset) : member.offset;
      if (bits % 8 != 0) continue;  // a bit field is none of ours
      const int64_t offset = base + bits / 8;
      if (offset > INT32_MAX) continue;
      if (member.name_off == 0) {
        if (!Note(anonymous, Anonymous{owner, member.type, offset})) return false;
      } else if (int32_t* field = FieldOf(owner, member.name_off); field != nullptr && *field < 0) {
        *field = static_cast<int32_t>(offset);
      }
    }
    return true;
  }

  bool ReadTypes() {
    SectionStream types(m_read, m_typesBegin, m_typesLength, m_chunk);
    bool seen[kNameCount] = {};
    // Id 0 stands for void and isn't stored, so the first type has id 1.
    for (uint32_t id = 1; !types.AtEnd(); ++id) {
      btf_type type;
      uint64_t extra = 0;
      if (!types.Take(&type, sizeof type) || !ExtraBytes(type, &extra)) return false;
      if (BTF_INFO_KIND(type.info) == BTF_KIND_FUNC && Is(type.name_off, kTarget) && m_layout->targetId == 0) {
        m_layout->targetId = id;
      }
      const Name owner = OwnerOf(type);
      // Only the first struct of each name is used, so offsets from two definitions never mix.
      if (owner != kNameCount && !seen[owner]) {
        seen[owner] = true;
        if (!TakeMembers(&types, type) || !NoteMembers(type, owner, 0, &m_anonymous)) return false;
      } else if (!types.Skip(extra)) {
        return false;
      }
    }
    return !types.Failed();
  }

  // One pass over the types for the unnamed members found so far.
  bool ReadAnonymous() {
    std::vector<Anonymous> wanted;
    // Emptying the queue lets NoteMembers gather the next level in it while this one is worked
    // through, and makes its bound count per level.
    wanted.swap(m_anonymous);
    // The same member reached twice (a union both ways) is looked into once.
    const auto key = [](const Anonymous& a) { return std::make_tuple(a.type, a.owner, a.base); };
    // Type comes first in the key: sorted so, the list can be walked alongside the rising ids in
    // one pass.
    std::sort(wanted.begin(), wanted.end(), [&key](const Anonymous& a, const Anonymous& b) { return key(a) < key(b); });
    wanted.erase(std::unique(wanted.begin(), wanted.end(),
                             [&key](const Anonymous& a, const Anonymous& b) { return key(a) == key(b); }),
                 wanted.end());
    SectionStream types(m_read, m_typesBegin, m_typesLength, m_chunk);
    auto next = wanted.begin();
    for (uint32_t id = 1; !types.AtEnd() && next != wanted.end(); ++id) {
      btf_type type;
      uint64_t extra = 0;
      if (!types.Take(&type, sizeof type) || !ExtraBytes(type, &extra)) return false;
      while (next != wanted.end() && next->type < id) ++next;
      if (next == wanted.end() || next->type != id) {
        if (!types.Skip(extra)) return false;
        continue;
      }
      const uint32_t kind = BTF_INFO_KIND(type.info);
      const bool aggregate = kind == BTF_KIND_STRUCT || kind == BTF_KIND_UNION;
      // Members are read once here and shared by the entries below, which may want the same type
      // for several owners or bases.
      if (aggregate ? !TakeMembers(&types, type) : !types.Skip(extra)) return false;
      for (; next != wanted.end() && next->type == id; ++next) {
        // An alias is queued again with its target and the same base, so a typedef of a union
        // costs two of the kMaxUnnamedDepth passes. Other kinds, such as an integer, hold no
        // members and are dropped.
        const bool noted = aggregate
                               ? NoteMembers(type, next->owner, next->base, &m_anonymous)
                               : !IsAlias(kind) || Note(&m_anonymous, Anonymous{next->owner, type.type, next->base});
        if (!noted) return false;
      }
    }
    return !types.Failed();
  }

  const BtfRead& m_read;
  size_t m_chunk;
  IteratorLayout* m_layout;
  uint32_t m_nameOffsets[kNameCount] = {};
  uint64_t m_typesBegin = 0;
  uint64_t m_typesLength = 0;
  std::vector<btf_member> m_members;
  std::vector<Anonymous> m_anonymous;
};

}  // namespace

// On false *layout may be partly filled, so only the result tells whether it can be used.
bool FindIteratorLayout(const BtfRead& read, IteratorLayout* layout, size_t chunk) {
  *layout = IteratorLayout();
  return LayoutSearch(read, chunk, layout).Run();
}

}  // namespace platform
