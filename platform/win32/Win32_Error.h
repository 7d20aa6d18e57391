#pragma once
// What the layer knows about failures that come from outside the program:
// no display, the wrong video driver, no GLX, a context the driver refuses.
#include <string>

struct _XDisplay;

// Why the last window, pixel-format or context call failed, in words; empty
// when it failed for no such reason (or did not fail).
const std::string& Win32LastError();
void Win32SetLastError(const std::string& Text);

// From here on an X error or a lost X connection ends the process at once
// with one line on stderr and status 1. Nothing may run after that: the exit
// handlers would tear down GL and X state on a connection that is gone.
void Win32EndOnXErrors();

// Errors on this connection (a helper's own, whose windows may vanish at any
// moment) are ignored until it is cleared with null.
void Win32IgnoreXErrorsOn(_XDisplay* Connection);
