#pragma once
// Key presses and releases put into SDL's event queue for a window of the
// platform layer, as the X server would deliver them: the message queue
// turns them into key messages in the order they were pushed.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/win32/Win32_Internal.h"

inline void PushKey(HWND Wnd, Uint32 Type, SDL_Keycode Sym, Uint16 Mod = KMOD_NONE, Uint8 Repeat = 0) {
    const TWin32Window* Window = Win32FindWindow(Wnd);
    ASSERT_NE(Window, nullptr);
    SDL_Event Event{};
    Event.key.type = Type;
    Event.key.windowID = SDL_GetWindowID(Window->Sdl);
    Event.key.state = Type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    Event.key.repeat = Repeat;
    Event.key.keysym.sym = Sym;
    Event.key.keysym.scancode = SDL_GetScancodeFromKey(Sym);
    Event.key.keysym.mod = Mod;
    ASSERT_EQ(SDL_PushEvent(&Event), 1);
}
