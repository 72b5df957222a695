// A dialog as the window backend builds it: frame, font, place and controls,
// already in pixels. The window services make it from a dialog template.
// Internal to the layer.
#pragma once

#include <string>
#include <vector>

#include "platform/types/window_types.h"

namespace platform::ui {

struct ControlLayout {
  std::string className;  // lower case: "syslistview32", "static", ...
  int id = 0;
  DWORD style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
  HICON icon = nullptr;  // an icon control's image
};

struct DialogLayout {
  DWORD style = 0;
  std::string caption;
  bool hasFont = false;
  int pointSize = 0;
  int weight = 0;
  bool italic = false;
  // Centred on the screen, or at x, y of its work area.
  bool center = false;
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<ControlLayout> controls;
};

}  // namespace platform::ui
