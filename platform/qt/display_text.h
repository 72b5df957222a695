// How stored narrow text is shown: decoded as UTF-8 (invalid bytes become
// U+FFFD) and every control, line-breaking, bidirectional or zero-width
// character turned into '?', so one text is always one line of plain text
// that looks like what it holds. Internal to the layer.
#pragma once

#include <QString>
#include <cstddef>

namespace platform::ui {

QString DisplayText(const char* bytes, size_t length);

}  // namespace platform::ui
