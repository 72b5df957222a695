// The window layer's test seams (ui_seams.h). Only test programs link this
// file, and its IsIconic, GetClientRect, DrawIcon and ProgramResources take
// the place of the layer's there: one file, so that a program that uses any
// seam has them all.
#include "platform/user/ui_seams.h"

#include <map>
#include <optional>
#include <utility>

#include "platform/qt/gdi.h"
#include "platform/qt/window.h"
#include "platform/res/embedded_res.h"
#include "platform/user/program_resources.h"
#include "platform/user/winuser.h"

namespace {

struct ClientSize {
  int width = 0;
  int height = 0;
};

struct Overrides {
  std::map<HWND, ClientSize> iconic;
  std::function<void(HDC, int, int, HICON)> drawIconRecorder;
  // Set: resources parsed from the bytes a test gave.
  std::optional<std::optional<platform::res::ResFile>> resources;
};

Overrides& Current() {
  static Overrides overrides;
  return overrides;
}

const ClientSize* IconicSize(HWND hwnd) {
  auto it = Current().iconic.find(hwnd);
  return it == Current().iconic.end() ? nullptr : &it->second;
}

}  // namespace

namespace platform::ui {

namespace seams {

void ResetAll() { Current() = Overrides(); }

void SetIconic(HWND hwnd, int clientWidth, int clientHeight) {
  Current().iconic[hwnd] = ClientSize{clientWidth, clientHeight};
}

void SetDrawIconRecorder(std::function<void(HDC, int, int, HICON)> recorder) {
  Current().drawIconRecorder = std::move(recorder);
}

void SetResourceData(const uint8_t* data, size_t size) {
  // Icons already handed out stay valid: handles are never destroyed.
  if (data == nullptr) {
    Current().resources.reset();
  } else {
    Current().resources = res::ResFile::Parse(data, size);
  }
}

}  // namespace seams

const res::ResFile* ProgramResources() {
  static const std::optional<res::ResFile> embedded = [] {
    res::ByteSpan bytes = res::EmbeddedResources();
    return res::ResFile::Parse(bytes.data, bytes.size);
  }();
  const auto& given = Current().resources;
  const std::optional<res::ResFile>& file = given.has_value() ? given.value() : embedded;
  return file ? &*file : nullptr;
}

}  // namespace platform::ui

BOOL IsIconic(HWND hwnd) {
  if (!platform::ui::IsLive(hwnd)) return FALSE;
  return IconicSize(hwnd) != nullptr || hwnd->IsMinimized() ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!platform::ui::IsLive(hwnd) || rect == nullptr) return FALSE;
  int width = 0;
  int height = 0;
  if (const ClientSize* size = IconicSize(hwnd)) {
    width = size->width;
    height = size->height;
  } else {
    hwnd->ClientSize(&width, &height);
  }
  *rect = RECT{0, 0, width, height};
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  if (Current().drawIconRecorder) Current().drawIconRecorder(dc, x, y, icon);
  if (dc == nullptr || icon == nullptr) return FALSE;
  platform::ui::DrawIconImage(dc, x, y, icon);
  return TRUE;
}
