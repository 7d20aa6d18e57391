#pragma once
// A modal message box; tests install a handler that records instead of showing.
#include <functional>
#include <string>
#include "platform/win32/Win32_Types.h"

// The whole text goes to stderr; the box shows what fits on the screen.
// Return and Escape close it. SIGTERM or SIGINT while it is open close it and
// then take their usual course, which ends the program.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

using TMessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, UINT type)>;
// An empty handler restores the real box.
void SetMessageBoxHandler(TMessageBoxHandler handler);
