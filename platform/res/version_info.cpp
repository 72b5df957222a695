/*
 * Reads a version record in two stages. ReadNode first turns the nested blocks into a tree of Node
 * objects whose values point into the caller's buffer; ParseVersionInfo then walks that tree and
 * copies the fixed part, strings and translations into a VersionInfo. The result therefore does
 * not depend on the buffer, but the tree does. Blocks with unknown keys are parsed and then
 * ignored.
 */
#include "platform/res/version_info.h"

#include "platform/res/byte_reader.h"

namespace platform::res {
namespace {

constexpr size_t kNodeHeader = 6;        // wLength, wValueLength, wType
constexpr uint16_t kFixedInfoSize = 52;  // VS_FIXEDFILEINFO
constexpr uint16_t kTextValue = 1;
constexpr int kMaxDepth = 8;  // the record has four levels

// One block of the record: a key, a value and child blocks, each DWORD aligned
// relative to the start of the record.
struct Node {
  std::string key;
  uint16_t type = 0;
  uint16_t valueLength = 0;
  const uint8_t* value = nullptr;
  size_t valueBytes = 0;  // bytes of the value actually inside the block
  std::vector<Node> children;
};

// Parses the block at the reader's offset; the reader spans the whole record.
bool ReadNode(ByteReader& in, int depth, Node& node, std::string& reason) {
  // Bounds the recursion, so that a malformed record cannot exhaust the stack; the root has depth
  // 0.
  if (depth > kMaxDepth) {
    reason = "blocks nested too deeply";
    return false;
  }
  const size_t start = in.Offset();
  uint16_t length = 0;
  if (!in.ReadU16(length) || !in.ReadU16(node.valueLength) || !in.ReadU16(node.type)) {
    reason = "truncated block header";
    return false;
  }
  if (length < kNodeHeader || length > in.Size() - start) {
    reason = "block length out of range";
    return false;
  }
  const size_t end = start + length;
  // Stops reads at this block's end while offsets still count from the start of the record, which
  // the DWORD alignment needs.
  ByteReader block = in.EndingAt(end);
  if (!block.ReadSz(node.key)) {
    reason = "truncated block key";
    return false;
  }
  block.AlignDword();
  // Text values count UTF-16 units; compilers differ on the terminator, and
  // a block without children may end early, so clamp to the block.
  size_t declared = node.type == kTextValue ? size_t{node.valueLength} * 2 : node.valueLength;
  node.value = block.Here();
  node.valueBytes = declared < block.Remaining() ? declared : block.Remaining();
  // A binary value must fit completely, whereas a text value that is too long has already been cut
  // to the block.
  if (node.type != kTextValue && declared > block.Remaining()) {
    reason = "value of \"" + node.key + "\" runs past its block";
    return false;
  }
  block.Skip(node.valueBytes);

  while (true) {
    block.AlignDword();
    // Fewer than 6 bytes cannot hold another header. Each child is at least that long, so the loop
    // advances.
    if (block.Remaining() < kNodeHeader) break;  // at most trailing padding
    Node child;
    if (!ReadNode(block, depth + 1, child, reason)) return false;
    node.children.push_back(std::move(child));
  }
  // Moves the parent's reader to the declared end, past any padding the loop left unread.
  in.Seek(end);
  return true;
}

// Stops at the first zero unit or at the end of the value, so a terminator is optional. An odd
// last byte is dropped: 5 bytes give at most two units.
std::string TextValue(const Node& node) {
  size_t units = 0;
  while (2 * units + 1 < node.valueBytes && (node.value[2 * units] != 0 || node.value[2 * units + 1] != 0)) ++units;
  return Utf16LeToUtf8(node.value, units);
}

FixedFileInfo ReadFixedInfo(const uint8_t* p) {
  // The reads are unchecked, so the caller must supply 52 bytes; the 13 fields are listed in
  // record order.
  ByteReader in(p, kFixedInfoSize);
  FixedFileInfo f;
  for (uint32_t* field :
       {&f.signature, &f.structVersion, &f.fileVersionMS, &f.fileVersionLS, &f.productVersionMS, &f.productVersionLS,
        &f.fileFlagsMask, &f.fileFlags, &f.fileOS, &f.fileType, &f.fileSubtype, &f.fileDateMS, &f.fileDateLS})
    in.ReadU32(*field);
  return f;
}

}  // namespace

std::optional<VersionInfo> ParseVersionInfo(const uint8_t* data, size_t size, std::string* error) {
  auto fail = [error](const std::string& reason) -> std::optional<VersionInfo> {
    if (error) *error = "version record: " + reason;
    return std::nullopt;
  };

  ByteReader in(data, size);
  Node root;
  std::string reason;
  if (!ReadNode(in, 0, root, reason)) return fail(reason);
  if (root.key != "VS_VERSION_INFO") return fail("root key is not VS_VERSION_INFO");

  VersionInfo info;
  info.key = root.key;
  if (root.valueLength != 0) {
    // valueLength is the declared size and valueBytes what the block really holds; both must be 52
    // before the fixed part is read.
    if (root.valueLength != kFixedInfoSize || root.valueBytes != kFixedInfoSize)
      return fail("fixed part has the wrong size");
    FixedFileInfo fixed = ReadFixedInfo(root.value);
    if (fixed.signature != kFixedFileInfoSignature) return fail("fixed part has a wrong signature");
    info.fixed = fixed;
  }

  for (const Node& block : root.children) {
    if (block.key == "StringFileInfo") {
      for (const Node& table : block.children) {
        // A table without entries still appears, as an empty map. Tables with the same key are
        // merged, and a repeated string key keeps its last value.
        auto& strings = info.stringTables[table.key];
        for (const Node& entry : table.children) strings[entry.key] = TextValue(entry);
      }
    } else if (block.key == "VarFileInfo") {
      for (const Node& var : block.children) {
        if (var.key != "Translation") continue;
        // Each pair takes 4 bytes; an incomplete pair at the end is not added.
        ByteReader pairs(var.value, var.valueBytes);
        uint16_t language = 0, codePage = 0;
        while (pairs.ReadU16(language) && pairs.ReadU16(codePage)) info.translations.emplace_back(language, codePage);
      }
    }
  }
  return info;
}

std::string FormatVersion(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}

}  // namespace platform::res
