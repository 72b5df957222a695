/*
 * Parses the embedded resources on the first call and keeps the outcome, so a failed parse gives
 * null on every later call too.
 */
#include "platform/user/program_resources.h"

#include <optional>

#include "platform/res/embedded_res.h"

namespace platform::ui {

const res::ResFile* ProgramResources() {
  static const std::optional<res::ResFile> parsed = [] {
    res::ByteSpan bytes = res::EmbeddedResources();
    return res::ResFile::Parse(bytes.data, bytes.size);
  }();
  return parsed ? &*parsed : nullptr;
}

}  // namespace platform::ui
