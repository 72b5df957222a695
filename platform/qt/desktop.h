// The desktop session the windows live in: the application object and its
// event loop, the screen, the help message box and the web browser.
// Internal to the layer.
#pragma once

#include "platform/types/window_types.h"

namespace platform::ui {

// Runs body(programName) with a desktop application in place, then releases
// every window and handle before the application goes. Qt is handed only the
// program's name: options such as -style, -reverse or -platform can't change
// or stop the window. Returns body's result.
int RunDesktopApplication(char* programName, int (*body)(const char* programPath));

// Runs the event loop until the application quits.
void RunEventLoop();

// The primary screen's size in pixels; 0 x 0 without a screen.
void ScreenSize(int* width, int* height);

// An information box with one OK button over owner (if live), modal.
void ShowInformation(HWND owner, const char* caption, const char* text);

enum class OpenResult { kOpened, kNotAnAddress, kNoOpener };
// Opens an absolute http:// or https:// address with the desktop's opener,
// as one argument of a detached process; no shell sees it and nothing waits
// for the browser.
OpenResult OpenWebAddress(const char* address);

}  // namespace platform::ui
