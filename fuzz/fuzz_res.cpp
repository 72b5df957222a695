// Arbitrary bytes as a compiled resource file; every entry it yields is then
// read as a dialog template, an icon group, an icon image and a version
// record, icon groups are decoded through the file, and the raw bytes are
// read as each kind of record too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/res/dialog_template.h"
#include "platform/res/icon.h"
#include "platform/res/res_file.h"
#include "platform/res/version_info.h"

namespace {

using namespace platform::res;

constexpr size_t kResEntryHeaderLeast = 28;  // sizes, two ordinals, the fixed tail
constexpr size_t kResFileLeast = 32;         // the empty entry
constexpr size_t kDialogHeaderLeast = 32;    // fixed fields, empty menu, class, caption
constexpr size_t kDialogFontLeast = 8;
constexpr size_t kDialogItemLeast = 30;  // fixed fields, class, title, extra count
constexpr size_t kBitmapHeader = 40;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void CheckField(const SzOrOrd& field) {
  if (field.isOrdinal) FUZZ_CHECK(field.text.empty());
  FUZZ_CHECK(fuzz::IsValidUtf8(field.text));
}

void CheckDialog(const uint8_t* data, size_t size) {
  std::string error;
  const std::optional<DialogTemplate> dlg = ParseDialogTemplateEx(data, size, &error);
  if (!dlg) {
    FUZZ_CHECK(StartsWith(error, "dialog template: "));
    return;
  }
  FUZZ_CHECK(dlg->version == 1 && dlg->signature == 0xFFFF);
  FUZZ_CHECK(dlg->hasFont == ((dlg->style & kDialogStyleSetFont) != 0));
  if (!dlg->hasFont) {
    FUZZ_CHECK(dlg->pointSize == 0 && dlg->weight == 0 && !dlg->italic && dlg->charset == 0 && dlg->typeface.empty());
  }
  CheckField(dlg->menu);
  CheckField(dlg->windowClass);
  FUZZ_CHECK(fuzz::IsValidUtf8(dlg->caption) && fuzz::IsValidUtf8(dlg->typeface));

  size_t least = kDialogHeaderLeast + (dlg->hasFont ? kDialogFontLeast : 0);
  for (const DialogItem& item : dlg->items) {
    CheckField(item.windowClass);
    CheckField(item.title);
    FUZZ_CHECK(item.className ==
               (item.windowClass.isOrdinal ? PredefinedClassName(item.windowClass.ordinal) : item.windowClass.text));
    least += kDialogItemLeast + item.creationData.size();
  }
  // Nothing is made up: every item and its creation data came from the input.
  FUZZ_CHECK(least <= size);
}

void CheckGroupIcon(const uint8_t* data, size_t size) {
  std::string error;
  const auto entries = ParseGroupIcon(data, size, &error);
  if (!entries) {
    FUZZ_CHECK(StartsWith(error, "icon group: "));
    return;
  }
  FUZZ_CHECK(!entries->empty() && 6 + 14 * entries->size() <= size);
  for (const GroupIconEntry& e : *entries) {
    FUZZ_CHECK(e.width >= 1 && e.width <= 256 && e.height >= 1 && e.height <= 256);
  }
}

// An image decoded from at most size bytes.
void CheckImage(const IconImage& image, size_t size) {
  FUZZ_CHECK(image.width >= 1 && image.width <= kMaxIconSide && image.height >= 1 && image.height <= kMaxIconSide);
  const size_t width = static_cast<size_t>(image.width), height = static_cast<size_t>(image.height);
  FUZZ_CHECK(image.argb.size() == width * height);
  const size_t bpp = image.bitCount;
  FUZZ_CHECK(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32);
  // The header, the colour rows and the mask rows were all inside the data.
  const size_t xorStride = (width * bpp + 31) / 32 * 4, andStride = (width + 31) / 32 * 4;
  FUZZ_CHECK(kBitmapHeader + height * (xorStride + andStride) <= size);
  if (bpp != 32) {
    // Without an alpha channel the mask either shows a pixel or hides it.
    for (uint32_t pixel : image.argb) FUZZ_CHECK((pixel >> 24) == 0 || (pixel >> 24) == 0xFF);
  }
}

void CheckIconImage(const uint8_t* data, size_t size) {
  std::string error;
  const std::optional<IconImage> image = DecodeIconImage(data, size, &error);
  if (!image) {
    FUZZ_CHECK(StartsWith(error, "icon image: "));
    return;
  }
  CheckImage(*image, size);
}

void CheckVersionInfo(const uint8_t* data, size_t size) {
  std::string error;
  const std::optional<VersionInfo> info = ParseVersionInfo(data, size, &error);
  if (!info) {
    FUZZ_CHECK(StartsWith(error, "version record: "));
    return;
  }
  FUZZ_CHECK(info->key == "VS_VERSION_INFO");
  // Root header and key take 38 bytes; a fixed part is 52 more after padding.
  FUZZ_CHECK(size >= 38);
  if (info->fixed) FUZZ_CHECK(info->fixed->signature == kFixedFileInfoSignature && size >= 92);
  FUZZ_CHECK(info->translations.size() * 4 <= size);
  size_t strings = 0;
  for (const auto& [table, values] : info->stringTables) {
    FUZZ_CHECK(fuzz::IsValidUtf8(table));
    for (const auto& [key, value] : values) {
      FUZZ_CHECK(fuzz::IsValidUtf8(key) && fuzz::IsValidUtf8(value));
      ++strings;
    }
  }
  // Each string is a block of its own: a header and at least a terminator.
  FUZZ_CHECK(strings * 8 <= size);
}

void CheckAsEachRecord(const uint8_t* data, size_t size) {
  CheckDialog(data, size);
  CheckGroupIcon(data, size);
  CheckIconImage(data, size);
  CheckVersionInfo(data, size);
}

void CheckId(const ResId& id) {
  if (id.isOrdinal) {
    FUZZ_CHECK(id.name.empty());
  } else {
    FUZZ_CHECK(!id.name.empty() && fuzz::IsValidUtf8(id.name));
  }
}

void CheckResFile(const uint8_t* data, size_t size) {
  std::string error;
  const std::optional<ResFile> file = ResFile::Parse(data, size, &error);
  if (!file) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  FUZZ_CHECK(size >= kResFileLeast);
  FUZZ_CHECK(file->Entries().size() * kResEntryHeaderLeast <= size - kResFileLeast);

  const uint8_t* previousEnd = data + kResFileLeast;
  for (const ResEntry& entry : file->Entries()) {
    CheckId(entry.type);
    CheckId(entry.name);
    // Entries follow one another, each after a header of its own, inside the file.
    FUZZ_CHECK(entry.data.data >= previousEnd + kResEntryHeaderLeast);
    FUZZ_CHECK(entry.data.size <= static_cast<size_t>(data + size - entry.data.data));
    previousEnd = entry.data.data + entry.data.size;

    const ResEntry* found = file->Find(entry.type, entry.name);
    FUZZ_CHECK(found != nullptr && found->type == entry.type && found->name == entry.name && found <= &entry);

    // An exact copy, so a read past the entry trips the address sanitizer
    // even where the file goes on.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[entry.data.size]);
    if (entry.data.size != 0) std::memcpy(copy.get(), entry.data.data, entry.data.size);
    CheckAsEachRecord(copy.get(), entry.data.size);

    if (entry.type == ResId::Ordinal(ResType::kGroupIcon) && entry.name.isOrdinal) {
      for (int desired : {0, 16, 32}) {
        std::string iconError;
        const std::optional<IconImage> image = DecodeIcon(*file, entry.name.ordinal, desired, &iconError);
        if (image) {
          CheckImage(*image, size);
        } else {
          FUZZ_CHECK(!iconError.empty());
        }
      }
    }
  }
  const std::optional<ByteSpan> manifest = FindManifest(*file);
  if (manifest)
    FUZZ_CHECK(manifest->data >= data && manifest->size <= static_cast<size_t>(data + size - manifest->data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckResFile(data, size);
  CheckAsEachRecord(data, size);
  return 0;
}
