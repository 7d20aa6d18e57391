#include "tests/shown_pixel.h"

// Xlib names a type Window, so this stays apart from the engine's Window.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include "platform/win32/Win32_Internal.h"

std::array<int, 3> Shown(HWND Wnd, int X, int Y) {
    const TWin32Window* Window = Win32FindWindow(Wnd);
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (!Window || !SDL_GetWindowWMInfo(Window->Sdl, &Info)) return {-1, -1, -1};
    // The swap went out on SDL's connection; the round trip makes sure it arrived.
    Display* Dpy = Info.info.x11.display;
    XSync(Dpy, False);
    XImage* Image = XGetImage(Dpy, Info.info.x11.window, X, Y, 1, 1, AllPlanes, ZPixmap);
    if (!Image) return {-1, -1, -1};
    const unsigned long Pixel = XGetPixel(Image, 0, 0);
    // Eight bits a channel: the test screens are 24 bits deep.
    auto Channel = [Pixel](unsigned long Mask) { return int((Pixel & Mask) >> __builtin_ctzl(Mask)); };
    const std::array<int, 3> Rgb = {Channel(Image->red_mask), Channel(Image->green_mask),
                                    Channel(Image->blue_mask)};
    XDestroyImage(Image);
    return Rgb;
}
