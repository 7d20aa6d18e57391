/*
 * Polls until a window falls quiet: each round syncs with the X server and drains the message
 * queue, and a message taken restarts the half-second wait.
 */
#include "tests/settled_window.h"

// Xlib names a type Window, so this stays apart from the engine's Window.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <chrono>

#include "platform/win32/Win32_Internal.h"

void SettleWindow(HWND Wnd) {
    using Clock = std::chrono::steady_clock;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(Win32FindWindow(Wnd)->Sdl, &info)) return;
    // Fixed once, so a window whose messages never stop still ends the wait.
    const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(1);
    Clock::time_point lastSeen = Clock::now();
    while (Clock::now() - lastSeen < std::chrono::milliseconds(500) && Clock::now() < giveUp) {
        XSync(info.info.x11.display, False);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) lastSeen = Clock::now();
        SDL_Delay(10);
    }
}
