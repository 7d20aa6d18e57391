#pragma once
// Shared state of the platform layer: the window table that maps handles to
// SDL windows, and the calls that only the layer itself makes. Only the files
// of this folder and their tests include it.
#include <SDL.h>
#include <string>
#include <vector>

#include "platform/win32/Win32_Types.h"

struct TWin32Window {
    SDL_Window* Sdl = nullptr;
    WNDPROC Proc = nullptr;
    std::string ClassName;
};

// A pixel format: a GLX framebuffer configuration that draws to a window.
struct TWin32Format {
    int ColorBits, RedBits, GreenBits, BlueBits, AlphaBits;
    int DepthBits, StencilBits, Samples;
    bool DoubleBuffer;
    unsigned long Visual;  // its X visual
};
// The format of Table closest to Wanted among those that fit, numbered from 1,
// as Windows' ChoosePixelFormat picks it; 0 when none fits.
int Win32ClosestFormat(const std::vector<TWin32Format>& Table, const PIXELFORMATDESCRIPTOR& Wanted);

// Starts SDL's X11 video once; false when it cannot (Win32LastError says why).
bool Win32EnsureVideo();
// The window behind a handle, or null for a handle that is not (or no longer) a window.
TWin32Window* Win32FindWindow(HWND wnd);
// The handle of the window with this SDL window id, or null.
HWND Win32WindowFromSdlId(Uint32 id);
// Sends a message straight to the window's procedure; 0 for a handle that is no window.
LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The X visual of the format a window for OpenGL usually gets (32-bit colour,
// the deepest depth buffer, double-buffered): made on it, the window need not be made
// again when its format is set. 0 when unknown.
unsigned long Win32UsualVisual();
// An SDL window made on the given X visual (0: SDL's choice); SDL fixes the
// visual when it makes the window.
SDL_Window* Win32CreateSdlWindow(const char* title, int x, int y, int width, int height, Uint32 flags,
                                 unsigned long visual);
// Whether the key is down as of the key messages taken from the queue so far.
bool Win32KeyDown(int virtKey);
// Text (lines ended by LF) cut to what a message box fits on a screen of this
// size: long lines end in "...", and when lines must go, a last line says how many.
std::string TextThatFits(const std::string& Text, int ScreenWidth, int ScreenHeight);
