#pragma once
// Device contexts, pixel formats and OpenGL contexts, over SDL's GL support.
#include "platform/win32/Win32_Types.h"

HDC GetDC(HWND wnd);
int ReleaseDC(HWND wnd, HDC dc);
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd);
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd);
// Returns the number of formats; fills pfd (when given) for format 1..count.
int DescribePixelFormat(HDC dc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd);
int GetPixelFormat(HDC dc);
BOOL SwapBuffers(HDC dc);
// The colour the window shows at client (x, y), or CLR_INVALID.
COLORREF GetPixel(HDC dc, int x, int y);

HGLRC wglCreateContext(HDC dc);
BOOL wglDeleteContext(HGLRC rc);
BOOL wglMakeCurrent(HDC dc, HGLRC rc);
HGLRC wglGetCurrentContext();
// Also answers "wglChoosePixelFormatARB" and "wglSwapIntervalEXT" when the driver can.
PROC wglGetProcAddress(const char* name);
