#include "platform/qt/display_text.h"

#include <QStringDecoder>

#include "platform/types/unapplied_characters.h"

namespace platform::ui {

namespace {

// C0 controls and DEL break a line too; the rest is the shared table.
bool ShownAsMark(char16_t c) { return c < 0x20 || c == 0x7F || IsUnapplied(c); }

}  // namespace

QString DisplayText(const char* bytes, size_t length) {
  // QString::fromUtf8 would drop a leading byte order mark unseen. Stateless:
  // a character cut short at the end is shown as U+FFFD, not kept for more.
  QStringDecoder decode(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  QString text = decode(QByteArrayView(bytes, static_cast<qsizetype>(length)));
  for (QChar& c : text) {
    if (ShownAsMark(c.unicode())) c = QLatin1Char('?');
  }
  return text;
}

}  // namespace platform::ui
