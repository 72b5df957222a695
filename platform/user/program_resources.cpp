/*
 * Parses the resource bytes on first use and keeps the result in a static, until a changed
 * resourceGeneration calls for another parse. That parse replaces the stored file, so callers
 * should ask again rather than keep the pointer.
 */
#include "platform/user/program_resources.h"

#include <optional>

#include "platform/qt/ui_switches.h"
#include "platform/res/embedded_res.h"

namespace platform::ui {

const res::ResFile* ProgramResources() {
  struct Parsed {
    bool done = false;
    long source = 0;  // the switches' resource generation it was parsed from
    std::optional<res::ResFile> file;
  };
  static Parsed parsed;
  const UiSwitches& switches = UiSwitches::Get();
  if (!parsed.done || parsed.source != switches.resourceGeneration) {
    const auto& override = switches.resourceOverride;
    res::ByteSpan bytes = override ? res::ByteSpan{override->first, override->second} : res::EmbeddedResources();
    parsed.file = res::ResFile::Parse(bytes.data, bytes.size);
    // Set even when parsing failed, so bad bytes aren't parsed again on each call.
    parsed.done = true;
    parsed.source = switches.resourceGeneration;
  }
  return parsed.file ? &*parsed.file : nullptr;
}

}  // namespace platform::ui
