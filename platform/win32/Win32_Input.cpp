// Keyboard state, cursor and screen size, over SDL.
#include "platform/win32/Win32_Input.h"

#include <initializer_list>

#include "platform/win32/Win32_Internal.h"

namespace {

constexpr SHORT KeyDownState = static_cast<SHORT>(0x8000);

bool AnyDown(std::initializer_list<SDL_Scancode> keys) {
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    for (SDL_Scancode key : keys)
        if (state[key]) return true;
    return false;
}

// Shown while the count is 0 or more, as Windows counts it.
int& CursorCount() {
    static int count = 0;
    return count;
}

}  // namespace

// Only the modifier keys are asked for; every other key reads as up.
SHORT GetKeyState(int virtKey) {
    bool down = false;
    switch (virtKey) {
    case VK_MENU: down = AnyDown({SDL_SCANCODE_LALT, SDL_SCANCODE_RALT}); break;
    case VK_LMENU: down = AnyDown({SDL_SCANCODE_LALT}); break;
    case VK_RMENU: down = AnyDown({SDL_SCANCODE_RALT}); break;
    case VK_SHIFT: down = AnyDown({SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT}); break;
    case VK_LSHIFT: down = AnyDown({SDL_SCANCODE_LSHIFT}); break;
    case VK_RSHIFT: down = AnyDown({SDL_SCANCODE_RSHIFT}); break;
    case VK_CONTROL: down = AnyDown({SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL}); break;
    case VK_LCONTROL: down = AnyDown({SDL_SCANCODE_LCTRL}); break;
    case VK_RCONTROL: down = AnyDown({SDL_SCANCODE_RCTRL}); break;
    default: break;
    }
    return down ? KeyDownState : 0;
}

BOOL SetCursorPos(int x, int y) {
    if (!Win32EnsureVideo()) return FALSE;
    return SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
}

int ShowCursor(BOOL show) {
    int& count = CursorCount();
    count += show ? 1 : -1;
    if (Win32EnsureVideo()) SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return count;
}

int GetSystemMetrics(int index) {
    if ((index != SM_CXSCREEN && index != SM_CYSCREEN) || !Win32EnsureVideo()) return 0;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) != 0) return 0;
    return index == SM_CXSCREEN ? bounds.w : bounds.h;
}
