#pragma once
// Keyboard state, cursor and screen metrics.
#include "platform/win32/Win32_Types.h"

SHORT GetKeyState(int virtKey);
BOOL SetCursorPos(int x, int y);
int ShowCursor(BOOL show);
int GetSystemMetrics(int index);
