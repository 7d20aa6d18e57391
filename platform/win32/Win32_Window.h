/*
 * Windows are made from registered classes, so RegisterClassA comes before CreateWindowExA, and
 * UnregisterClassA refuses while a window of the class exists, so DestroyWindow comes before it.
 */
#pragma once
// Window classes and windows, each window an SDL window.
#include "platform/win32/Win32_Types.h"

ATOM RegisterClassA(const WNDCLASSA* wndClass);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND wnd);
BOOL SetForegroundWindow(HWND wnd);
HINSTANCE GetModuleHandleA(const char* moduleName);
HCURSOR LoadCursorA(HINSTANCE instance, const char* cursorName);
