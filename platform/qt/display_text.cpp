#include "platform/qt/display_text.h"

#include <QStringDecoder>

namespace platform::ui {

namespace {

bool BreaksLine(char16_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// Marks, embeddings, overrides and isolates reorder the text around them and
// zero-width characters hide in it: either would let one name pass for another.
bool HidesOrReorders(char16_t c) {
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || c == 0x2060 ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

QString DisplayText(const char* bytes, size_t length) {
  // QString::fromUtf8 would drop a leading byte order mark unseen. Stateless:
  // a character cut short at the end is shown as U+FFFD, not kept for more.
  QStringDecoder decode(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  QString text = decode(QByteArrayView(bytes, static_cast<qsizetype>(length)));
  for (QChar& c : text) {
    if (BreaksLine(c.unicode()) || HidesOrReorders(c.unicode())) c = QLatin1Char('?');
  }
  return text;
}

}  // namespace platform::ui
