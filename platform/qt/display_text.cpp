/*
 * Decodes the bytes as UTF-8 before replacing anything, so the 0x80 to 0x9F test sees decoded
 * characters and never the continuation bytes of a longer one.
 */
#include "platform/qt/display_text.h"

namespace platform::ui {

namespace {

bool BreaksLine(char16_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

}  // namespace

QString DisplayText(const char* bytes, size_t length) {
  QString text = QString::fromUtf8(bytes, static_cast<qsizetype>(length));
  for (QChar& c : text) {
    if (BreaksLine(c.unicode())) c = QLatin1Char('?');
  }
  return text;
}

}  // namespace platform::ui
