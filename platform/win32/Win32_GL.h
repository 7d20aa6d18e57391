#pragma once
// Device contexts, pixel formats and OpenGL contexts, over SDL's GL support.
#include "platform/win32/Win32_Types.h"

// The pixel format the program asks for, in one place: the layer creates
// every window on the visual closest to it, before any format is set.
constexpr DWORD UsualPixelFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
constexpr BYTE UsualColorBits = 32;
constexpr BYTE UsualDepthBits = 16;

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
