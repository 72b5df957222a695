// Reads back the resources compiled from ui/res/portlens.rc and linked into
// the program.

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/res/dialog_template.h"
#include "platform/res/dialog_units.h"
#include "platform/res/embedded_res.h"
#include "platform/res/icon.h"
#include "platform/res/res_file.h"
#include "platform/res/version_info.h"
#include "ui/res/resource.h"
#include "text_pattern.h"

namespace platform::res {
namespace {

// These are Windows language identifiers. The program's resources are filed under the first and
// the manifest alone under the second, so a lookup with the wrong one finds nothing.
constexpr uint16_t kRussian = 0x0419;    // 1049
constexpr uint16_t kUsEnglish = 0x0409;  // 1033

// Parses the linked resource data afresh for each test. The entries hold spans into that data
// rather than copies, which ShortenedCopiesFailCleanly relies on when it measures where the last
// entry ends.
class EmbeddedResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ByteSpan bytes = EmbeddedResources();
    std::string error;
    auto parsed = ResFile::Parse(bytes.data, bytes.size, &error);
    // A fatal failure in SetUp keeps the test body from running, so tests can use m_file without
    // checking it.
    ASSERT_TRUE(parsed) << error;
    m_file = std::move(*parsed);
  }

  // Finds and parses the main dialog. ASSERT macros need a void function, so failures are recorded
  // with EXPECT and an empty template is returned. Callers must therefore check the number of
  // items before indexing them.
  DialogTemplate MainDialog() {
    const ResEntry* entry = m_file.Find(ResType::kDialog, IDD_MAIN);
    EXPECT_NE(entry, nullptr);
    if (!entry) return {};
    std::string error;
    auto dlg = ParseDialogTemplateEx(entry->data.data, entry->data.size, &error);
    EXPECT_TRUE(dlg) << error;
    return dlg ? *dlg : DialogTemplate{};
  }

  ResFile m_file;
};

TEST_F(EmbeddedResourcesTest, HoldsExactlyTheProgramsResources) {
  // Two icon images, two icon groups, the dialog, the version record, the manifest.
  ASSERT_EQ(m_file.Entries().size(), 7u);
  // Each lookup names the language too, so a resource compiled under another language would fail
  // here even with the right type and id.
  EXPECT_NE(m_file.Find(ResType::kGroupIcon, IDR_MAINFRAME, kRussian), nullptr);
  EXPECT_NE(m_file.Find(ResType::kGroupIcon, IDI_LOGO, kRussian), nullptr);
  EXPECT_NE(m_file.Find(ResType::kDialog, IDD_MAIN, kRussian), nullptr);
  EXPECT_NE(m_file.Find(ResType::kVersion, 1, kRussian), nullptr);
  EXPECT_NE(m_file.Find(ResType::kManifest, 1, kUsEnglish), nullptr);
  // Together with the exact count above, this leaves no room for an extra resource, a named one or
  // one in a third language.
  for (const ResEntry& entry : m_file.Entries()) {
    EXPECT_TRUE(entry.type.isOrdinal);
    EXPECT_TRUE(entry.name.isOrdinal);
    if (entry.type.ordinal == ResType::kManifest)
      EXPECT_EQ(entry.language, kUsEnglish);
    else
      EXPECT_EQ(entry.language, kRussian) << "type " << entry.type.ordinal;
  }
}

TEST_F(EmbeddedResourcesTest, MainDialogHeader) {
  DialogTemplate dlg = MainDialog();
  EXPECT_EQ(dlg.version, 1);
  EXPECT_EQ(dlg.signature, 0xFFFF);
  EXPECT_EQ(dlg.helpId, 0u);
  EXPECT_EQ(dlg.exStyle, 0x00040000u);
  // The low byte 0xC8 contains the 0x40 bit, which makes the parser read the font block checked
  // below.
  EXPECT_EQ(dlg.style, 0x90CA00C8u);
  EXPECT_EQ(dlg.x, 0);
  EXPECT_EQ(dlg.y, 0);
  EXPECT_EQ(dlg.cx, 419);
  EXPECT_EQ(dlg.cy, 258);
  // Menu and window class are absent, so both must come back empty, not as an ordinal of 0.
  EXPECT_TRUE(dlg.menu.IsEmpty());
  EXPECT_TRUE(dlg.windowClass.IsEmpty());
  EXPECT_EQ(dlg.caption, "Kelvo PortLens");
  EXPECT_TRUE(dlg.hasFont);
  EXPECT_EQ(dlg.pointSize, 8);
  EXPECT_EQ(dlg.weight, 0);
  EXPECT_FALSE(dlg.italic);
  EXPECT_EQ(dlg.charset, 1);
  EXPECT_EQ(dlg.typeface, "MS Shell Dlg");
  EXPECT_EQ(dlg.items.size(), 3u);
}

TEST_F(EmbeddedResourcesTest, MainDialogControls) {
  DialogTemplate dlg = MainDialog();
  ASSERT_EQ(dlg.items.size(), 3u);

  const DialogItem& list = dlg.items[0];
  EXPECT_FALSE(list.windowClass.isOrdinal);
  EXPECT_EQ(list.className, "SysListView32");
  EXPECT_EQ(list.id, IDC_CONNECTIONS);
  // Checking the number beside the symbol catches a renumbering in resource.h, which would change
  // the resource and the symbol together and pass the first check.
  EXPECT_EQ(list.id, 1000);
  EXPECT_TRUE(list.title.IsEmpty());
  EXPECT_EQ(list.style, 0x50810801u);
  EXPECT_EQ(std::make_tuple(list.x, list.y, list.cx, list.cy), std::make_tuple(7, 7, 405, 235));

  const DialogItem& notice = dlg.items[1];
  EXPECT_TRUE(notice.windowClass.isOrdinal);
  EXPECT_EQ(notice.windowClass.ordinal, 0x0082);
  EXPECT_EQ(notice.className, "Static");
  EXPECT_EQ(notice.id, -1);
  EXPECT_FALSE(notice.title.isOrdinal);
  // The notice names the maker and shows the build's link address.
  const std::string address = PORTLENS_LINK_ADDRESS;
  // Searching from position 0 only makes rfind a test for a prefix. It has to be fatal: the prefix
  // is 8 characters long, and substr(8) below throws on a shorter string.
  ASSERT_EQ(address.rfind("https://", 0), 0u);
  EXPECT_EQ(notice.title.text, "Kelvo - " + address.substr(8));
  EXPECT_EQ(notice.style, 0x50020000u);
  EXPECT_EQ(std::make_tuple(notice.x, notice.y, notice.cx, notice.cy), std::make_tuple(8, 246, 122, 10));

  const DialogItem& logo = dlg.items[2];
  EXPECT_TRUE(logo.windowClass.isOrdinal);
  EXPECT_EQ(logo.windowClass.ordinal, 0x0082);
  EXPECT_EQ(logo.id, -1);
  // For this static control the title is not text but the ordinal of the icon group to show.
  EXPECT_TRUE(logo.title.isOrdinal);
  EXPECT_EQ(logo.title.ordinal, IDI_LOGO);
  EXPECT_EQ(logo.title.ordinal, 136);
  EXPECT_EQ(logo.style, 0x50000803u);
  EXPECT_EQ(std::make_tuple(logo.x, logo.y, logo.cx, logo.cy), std::make_tuple(386, 245, 21, 20));

  for (const DialogItem& item : dlg.items) {
    EXPECT_EQ(item.helpId, 0u);
    EXPECT_EQ(item.exStyle, 0u);
    EXPECT_TRUE(item.creationData.empty());
  }
}

TEST_F(EmbeddedResourcesTest, MainDialogClientAreaInPixels) {
  DialogTemplate dlg = MainDialog();
  // 419 units across give 628.5, rounded to 629 pixels; 258 down give 419.25, rounded to 419.
  PixelRect client = MapDialogRect(dlg.x, dlg.y, dlg.cx, dlg.cy);
  EXPECT_EQ(client.width, 629);
  EXPECT_EQ(client.height, 419);
  // The logo lands inside the link's fixed hot zone (576..619, 396..419).
  ASSERT_EQ(dlg.items.size(), 3u);
  const DialogItem& logo = dlg.items[2];
  // The corner lands at x = 386 * 6 / 4 = 579 and y = 245 * 13 / 8 = 398.125, rounded to 398.
  // Moving the logo in the dialog means checking it against the zone again.
  PixelRect at = MapDialogRect(logo.x, logo.y, logo.cx, logo.cy);
  EXPECT_GE(at.x, 576);
  EXPECT_LE(at.x, 619);
  EXPECT_GE(at.y, 396);
  EXPECT_LE(at.y, 419);
}

// Follows each icon the way DecodeIcon has to: the group is found by its resource id, and its
// directory entry then gives the id of the image. The directory and the decoded image must agree
// on size and depth.
TEST_F(EmbeddedResourcesTest, IconsDecodeAtTheirSizes) {
  struct Case {
    uint16_t id;
    int width, height;
  };
  for (const Case& c : {Case{IDR_MAINFRAME, 32, 28}, Case{IDI_LOGO, 41, 22}}) {
    SCOPED_TRACE(c.id);
    const ResEntry* group = m_file.Find(ResType::kGroupIcon, c.id);
    ASSERT_NE(group, nullptr);
    auto entries = ParseGroupIcon(group->data.data, group->data.size);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].width, c.width);
    EXPECT_EQ((*entries)[0].height, c.height);
    EXPECT_EQ((*entries)[0].bitCount, 8);
    // The image id comes from the directory entry; it is a separate numbering from the group ids.
    const ResEntry* image = m_file.Find(ResType::kIcon, (*entries)[0].id);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->language, kRussian);

    std::string error;
    // 32 is only a preferred size. Each group holds a single image, so the logo still comes out at
    // 41 x 22.
    auto icon = DecodeIcon(m_file, c.id, 32, &error);
    ASSERT_TRUE(icon) << error;
    EXPECT_EQ(icon->width, c.width);
    EXPECT_EQ(icon->height, c.height);
    EXPECT_EQ(icon->bitCount, 8);
    ASSERT_EQ(icon->argb.size(), static_cast<size_t>(c.width * c.height));
    // A real picture: many colours, some pixels opaque.
    int opaque = 0;
    std::set<uint32_t> colors;
    for (uint32_t px : icon->argb) {
      // Alpha sits in the top byte, and any value above zero counts here. Transparent pixels are
      // left out of the colour set, so they cannot inflate it.
      if (px >> 24) {
        ++opaque;
        colors.insert(px);
      }
    }
    // More than half must be visible: over 448 pixels for the first icon and over 451 for the
    // logo.
    EXPECT_GT(opaque, c.width * c.height / 2);
    EXPECT_GT(colors.size(), 16u);
  }
}

TEST_F(EmbeddedResourcesTest, IconShapes) {
  // The application icon leaves its corners transparent; the logo badge
  // is opaque in the middle and transparent at its rounded corners.
  auto app = DecodeIcon(m_file, IDR_MAINFRAME);
  auto logo = DecodeIcon(m_file, IDI_LOGO);
  ASSERT_TRUE(app && logo);
  EXPECT_EQ(app->Pixel(0, 0) >> 24, 0u);
  // Columns run from 0 to 31 here and from 0 to 40 in the logo, so these probes touch the
  // outermost pixels.
  EXPECT_EQ(app->Pixel(31, 0) >> 24, 0u);
  EXPECT_EQ(logo->Pixel(0, 0) >> 24, 0u);
  EXPECT_EQ(logo->Pixel(40, 21) >> 24, 0u);
  EXPECT_EQ(logo->Pixel(20, 11) >> 24, 0xFFu);
}

TEST_F(EmbeddedResourcesTest, VersionRecord) {
  const ResEntry* entry = m_file.Find(ResType::kVersion, 1);
  ASSERT_NE(entry, nullptr);
  std::string error;
  auto info = ParseVersionInfo(entry->data.data, entry->data.size, &error);
  ASSERT_TRUE(info) << error;
  EXPECT_EQ(info->key, "VS_VERSION_INFO");
  // The fixed block is optional in the parsed result, so its presence is asserted before it is
  // dereferenced.
  ASSERT_TRUE(info->fixed);
  const FixedFileInfo& f = *info->fixed;
  EXPECT_EQ(f.signature, kFixedFileInfoSignature);
  EXPECT_EQ(FormatVersion(f.fileVersionMS, f.fileVersionLS), "1.0.0.1");
  EXPECT_EQ(FormatVersion(f.productVersionMS, f.productVersionLS), "1.0.0.1");
  // Each half packs two version numbers, high word first: 0x00010000 reads as 1.0 and 0x00000001
  // as 0.1, together 1.0.0.1.
  EXPECT_EQ(f.fileVersionMS, 0x00010000u);
  EXPECT_EQ(f.fileVersionLS, 0x00000001u);
  EXPECT_EQ(f.fileFlagsMask, 0x3Fu);
  EXPECT_EQ(f.fileFlags, 0u);
  EXPECT_EQ(f.fileOS, 0x4u);
  EXPECT_EQ(f.fileType, 1u);
  EXPECT_EQ(f.fileSubtype, 0u);
  EXPECT_EQ(f.fileDateMS, 0u);
  EXPECT_EQ(f.fileDateLS, 0u);

  ASSERT_EQ(info->stringTables.size(), 1u);
  // The key is the language and the code page in hexadecimal, 0409 and 04e4, and must agree with
  // the translation pair checked at the end. The assertion also keeps at() on the next line from
  // throwing.
  ASSERT_EQ(info->stringTables.count("040904e4"), 1u);
  const auto& strings = info->stringTables.at("040904e4");
  // The four values and the four non-empty texts below account for all eight strings.
  EXPECT_EQ(strings.size(), 8u);
  EXPECT_EQ(strings.at("FileVersion"), "1.0.0.1");
  EXPECT_EQ(strings.at("ProductVersion"), "1.0.0.1");
  EXPECT_EQ(strings.at("InternalName"), "portlens");
  EXPECT_EQ(strings.at("OriginalFilename"), "portlens");
  for (const char* key : {"CompanyName", "FileDescription", "LegalCopyright", "ProductName"})
    EXPECT_FALSE(strings.at(key).empty()) << key;

  ASSERT_EQ(info->translations.size(), 1u);
  EXPECT_EQ(info->translations[0].first, 0x0409);
  EXPECT_EQ(info->translations[0].second, 0x04E4);
}

TEST_F(EmbeddedResourcesTest, ManifestIsAnEmptyAssembly) {
  auto manifest = FindManifest(m_file, 1);
  ASSERT_TRUE(manifest);
  // The length is passed explicitly, so the manifest needs no terminating zero.
  std::string text(reinterpret_cast<const char*>(manifest->data), manifest->size);
  // After the XML declaration: one start tag and its end tag, nothing between.
  std::vector<std::string> m;
  // The only capture group collects the attributes of the start tag, which the checks below search
  // one by one. Anything but white space between the two tags breaks the match.
  ASSERT_TRUE(test_support::TextPattern(R"(^<\?xml[^>]*\?>\s*<assembly(\s[^>]*)>\s*</assembly>\s*$)").Search(text, &m))
      << text;
  const std::string attributes = m[1];
  EXPECT_TRUE(test_support::TextPattern(R"(\sxmlns="urn:schemas-microsoft-com:asm\.v1")").Search(attributes));
  EXPECT_TRUE(test_support::TextPattern(R"(\smanifestVersion="1\.0")").Search(attributes));
  // Nothing but the namespace and the version.
  EXPECT_EQ(test_support::TextPattern(R"(\w+=")").Count(attributes), 2u);
}

// Every shortened copy of a real record is refused or, for the file, yields
// only whole entries; none is read past its end (run under ASan in CI).
TEST_F(EmbeddedResourcesTest, ShortenedCopiesFailCleanly) {
  ByteSpan bytes = EmbeddedResources();
  // Only the last entry's padding may go missing.
  const ResEntry& last = m_file.Entries().back();
  const size_t lastDataEnd = static_cast<size_t>(last.data.end() - bytes.data);
  // Tries every length from 0 up to one byte short of the whole. A cut exactly between two entries
  // can still parse, and must then report fewer entries.
  for (size_t size = 0; size < bytes.size; ++size) {
    std::vector<uint8_t> copy(bytes.data, bytes.data + size);
    auto file = ResFile::Parse(copy.data(), copy.size());
    if (!file) continue;
    // From this length on only padding is missing, so the full number of entries is allowed.
    if (size < lastDataEnd) {
      EXPECT_LT(file->Entries().size(), m_file.Entries().size()) << size;
    }
    // The spans point into the copy, so each must end within it; they are valid only during this
    // pass of the loop.
    for (const ResEntry& e : file->Entries()) EXPECT_LE(e.data.data + e.data.size, copy.data() + copy.size());
  }

  struct Record {
    uint16_t type, id;
  };
  for (Record r : {Record{ResType::kDialog, IDD_MAIN}, Record{ResType::kVersion, 1}, Record{ResType::kIcon, 1},
                   Record{ResType::kIcon, 2}, Record{ResType::kGroupIcon, IDI_LOGO}}) {
    const ResEntry* entry = m_file.Find(r.type, r.id);
    ASSERT_NE(entry, nullptr) << r.type << "/" << r.id;
    // Unlike the file as a whole, a single record has no point where it may stop early, so each
    // shorter length must be refused with a reason. The full size is left out because it parses.
    for (size_t size = 0; size < entry->data.size; ++size) {
      SCOPED_TRACE(std::to_string(r.type) + "/" + std::to_string(r.id) + " cut to " + std::to_string(size));
      // A copy of exactly that size, so overreads hit the heap redzone.
      std::vector<uint8_t> copy(entry->data.data, entry->data.data + size);
      std::string error;
      bool parsed = false;
      // The parsers return different optional types, so each result is reduced to a bool for the
      // common checks below.
      if (r.type == ResType::kDialog)
        parsed = ParseDialogTemplateEx(copy.data(), copy.size(), &error).has_value();
      else if (r.type == ResType::kVersion)
        parsed = ParseVersionInfo(copy.data(), copy.size(), &error).has_value();
      else if (r.type == ResType::kIcon)
        parsed = DecodeIconImage(copy.data(), copy.size(), &error).has_value();
      else
        parsed = ParseGroupIcon(copy.data(), copy.size(), &error).has_value();
      EXPECT_FALSE(parsed);
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace platform::res
