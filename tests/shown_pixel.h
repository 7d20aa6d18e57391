#pragma once
// What a window shows, read back from the X server: a frame arrives there only
// when it is presented (the software driver's front buffer is never filled by
// a swap, so OpenGL cannot tell).
#include <array>

#include "platform/win32/Windows.h"

// The pixel at client (X, Y), rows counted from the top, as RGB; -1s when the
// window cannot be read.
std::array<int, 3> Shown(HWND Wnd, int X, int Y);
