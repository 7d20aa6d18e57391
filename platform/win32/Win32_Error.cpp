/*
 * Keeps one shared text for the last failure, and supplies the Xlib handlers that print a line and
 * end the process. The handlers take effect once Win32EndOnXErrors has installed them.
 */
#include "platform/win32/Win32_Error.h"

#include <X11/Xlib.h>
#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

std::string& LastError() {
    static std::string text;
    return text;
}

std::atomic<Display*> Ignored{nullptr};

int OnXError(Display* Dpy, XErrorEvent* Event) {
    if (Dpy == Ignored.load()) return 0;
    char Error[128] = "";
    char Request[128] = "";
    XGetErrorText(Dpy, Event->error_code, Error, sizeof Error);
    const std::string Code = std::to_string(Event->request_code);
    // The code doubles as the default text: a request 150 without a database entry is printed as
    // "150" instead of a name.
    XGetErrorDatabaseText(Dpy, "XRequest", Code.c_str(), Code.c_str(), Request, sizeof Request);
    std::fprintf(stderr, "%s: the X server refused a request: %s (request code %s)\n",
                 program_invocation_short_name, Error, Request);
    _exit(1);
}

// Ignored is not consulted here, so losing even that connection ends the process.
int OnXIOError(Display* Dpy) {
    std::fprintf(stderr, "%s: lost the connection to the X display \"%s\"\n", program_invocation_short_name,
                 DisplayString(Dpy));
    _exit(1);
}

}  // namespace

const std::string& Win32LastError() { return LastError(); }

void Win32SetLastError(const std::string& Text) { LastError() = Text; }

void Win32EndOnXErrors() {
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
}

void Win32IgnoreXErrorsOn(_XDisplay* Connection) { Ignored = Connection; }
