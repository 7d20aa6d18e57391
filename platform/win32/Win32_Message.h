#pragma once
// The thread's message queue: SDL events turned into window messages.
#include "platform/win32/Win32_Types.h"

// Takes the oldest message, whatever the filters: the loop asks for every
// message of the thread with PM_REMOVE, and nothing else is supported.
BOOL PeekMessageA(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
