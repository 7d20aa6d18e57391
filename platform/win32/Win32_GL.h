#pragma once
// Device contexts, pixel formats and OpenGL contexts, over SDL's GL support.
#include "platform/win32/Win32_Types.h"

HDC GetDC(HWND wnd);
int ReleaseDC(HWND wnd, HDC dc);
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd);
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd);
BOOL SwapBuffers(HDC dc);

HGLRC wglCreateContext(HDC dc);
BOOL wglDeleteContext(HGLRC rc);
BOOL wglMakeCurrent(HDC dc, HGLRC rc);
// Also answers "wglSwapIntervalEXT" when the driver can; never "wglChoosePixelFormatARB".
PROC wglGetProcAddress(const char* name);
