#pragma once
// Waits until a new window's own events (map, focus, position) have come and
// been taken, so that a test sees only the messages it makes itself.
#include "platform/win32/Windows.h"

// SDL holds a focus change back for a fifth of a second before it reports it,
// so quiet means: a round trip to the server brought nothing new, and nothing
// came for half a second of polling. Gives up after a minute.
void SettleWindow(HWND Wnd);
