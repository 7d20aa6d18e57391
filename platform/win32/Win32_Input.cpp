// Keyboard state, cursor and screen size, over SDL.
#include "platform/win32/Win32_Input.h"

#include "platform/win32/Win32_Internal.h"

namespace {

constexpr SHORT KeyDownState = static_cast<SHORT>(0x8000);

// Shown while the count is 0 or more, as Windows counts it.
int& CursorCount() {
    static int count = 0;
    return count;
}

}  // namespace

// As Windows has it: the state as of the messages taken, not the keyboard's at this instant.
SHORT GetKeyState(int virtKey) { return Win32KeyDown(virtKey) ? KeyDownState : 0; }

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
