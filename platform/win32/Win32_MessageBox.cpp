// A modal message box over SDL's box. Windows breaks lines at a bare CR where
// SDL's X11 box would draw a glyph, so each CR becomes a line break. SDL shows
// the box from a child process and waits for it without regard to signals, so
// SIGTERM and SIGINT end that process, then take their usual course. Without a
// window manager nobody gives the box the keyboard focus, so the focus follows
// the pointer while it is open; the window that had the focus gets it back, as
// on Windows.
#include "platform/win32/Win32_MessageBox.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/win32/Win32_Error.h"
#include "platform/win32/Win32_Input.h"
#include "platform/win32/Win32_Internal.h"

namespace {

// SDL's X11 box, measured: 15 pixels a line, 7 a character, 67 around the
// text and 30 beside it. Rounded up, with room left for the screen's edges.
constexpr int LinePixels = 16;
constexpr int CharPixels = 8;
constexpr int FrameHeight = 100;
constexpr int FrameWidth = 60;

TMessageBoxHandler& Handler() {
    static TMessageBoxHandler handler;
    return handler;
}

// CR LF and a lone CR both end a line; LF stays as it is.
std::string WithLineBreaks(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Shared with the box's process, which SDL forks: it tells its number, and
// ends at once when a signal came before it could.
struct TBoxProcess {
    std::atomic<int> Stop{0};
    std::atomic<pid_t> Pid{0};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// Mapped for the first box, before its handler is installed.
TBoxProcess* Box = nullptr;

TBoxProcess* MapBoxProcess() {
    void* page =
        mmap(nullptr, sizeof(TBoxProcess), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : new (page) TBoxProcess;
}

// The signal that arrived while a box was open, and whether one is: forks at
// other times are not the box's.
volatile std::sig_atomic_t Caught = 0;
volatile std::sig_atomic_t Showing = 0;

void OnSignal(int number) {
    Caught = number;
    Box->Stop = 1;
    if (const pid_t pid = Box->Pid) kill(pid, SIGTERM);
}

// In the box's process, before SDL draws the box.
void InBoxProcess() {
    if (!Showing) return;
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    Box->Pid = getpid();
    if (Box->Stop) _exit(1);
}

// SIGTERM and SIGINT end the box while it is open, then go on to their usual handlers.
class TSignalsEndTheBox {
public:
    TSignalsEndTheBox() {
        if (!Box) Box = MapBoxProcess();
        if (!Box) return;
        static const int registered = pthread_atfork(nullptr, nullptr, InBoxProcess);
        (void)registered;
        Box->Stop = 0;
        Box->Pid = 0;
        Caught = 0;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &FOldTerm);
        sigaction(SIGINT, &action, &FOldInt);
        Showing = 1;
    }
    ~TSignalsEndTheBox() {
        if (!Box) return;
        Showing = 0;
        sigaction(SIGTERM, &FOldTerm, nullptr);
        sigaction(SIGINT, &FOldInt, nullptr);
        Box->Pid = 0;
        if (const int number = Caught) {
            Caught = 0;
            std::raise(number);
        }
    }
    TSignalsEndTheBox(const TSignalsEndTheBox&) = delete;
    TSignalsEndTheBox& operator=(const TSignalsEndTheBox&) = delete;

private:
    struct sigaction FOldTerm {};
    struct sigaction FOldInt {};
};

// The focus is moved on a connection of its own, whose errors (a window gone
// meanwhile) are ignored.
Display* OpenForFocus() {
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy) Win32IgnoreXErrorsOn(dpy);
    return dpy;
}

void CloseForFocus(Display* dpy) {
    XSync(dpy, False);
    Win32IgnoreXErrorsOn(nullptr);
    XCloseDisplay(dpy);
}

// Without a window manager (no owner of the WM_Sn selection) the window that
// has the focus keeps it, so keys would miss the box; meanwhile they go to
// the window under the pointer.
class TFocusAroundTheBox {
public:
    TFocusAroundTheBox() {
        Display* dpy = OpenForFocus();
        if (!dpy) return;
        int revert = 0;
        XGetInputFocus(dpy, &FGiveBackTo, &revert);
        const std::string manager = "WM_S" + std::to_string(DefaultScreen(dpy));
        if (XGetSelectionOwner(dpy, XInternAtom(dpy, manager.c_str(), False)) == None)
            XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
        CloseForFocus(dpy);
    }
    ~TFocusAroundTheBox() {
        if (FGiveBackTo == None || FGiveBackTo == PointerRoot) return;
        if (Display* dpy = OpenForFocus()) {
            XSetInputFocus(dpy, FGiveBackTo, RevertToParent, CurrentTime);
            CloseForFocus(dpy);
        }
    }
    TFocusAroundTheBox(const TFocusAroundTheBox&) = delete;
    TFocusAroundTheBox& operator=(const TFocusAroundTheBox&) = delete;

private:
    Window FGiveBackTo = None;
};

void ShowBox(SDL_Window* parent, const std::string& title, const std::string& text) {
    SDL_MessageBoxButtonData ok{};
    ok.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    ok.buttonid = IDOK;
    ok.text = "OK";
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    // Tied to the window in front, a window manager keeps the box above it.
    box.window = parent ? parent : SDL_GetKeyboardFocus();
    box.title = title.c_str();
    box.message = text.c_str();
    box.numbuttons = 1;
    box.buttons = &ok;
    const TFocusAroundTheBox focus;
    const TSignalsEndTheBox signals;
    int button = 0;
    SDL_ShowMessageBox(&box, &button);
}

}  // namespace

std::string TextThatFits(const std::string& Text, int ScreenWidth, int ScreenHeight) {
    const std::size_t maxChars =
        static_cast<std::size_t>(std::max(10, (ScreenWidth - FrameWidth) / CharPixels));
    const std::size_t maxLines =
        static_cast<std::size_t>(std::max(2, (ScreenHeight - FrameHeight) / LinePixels));
    std::vector<std::string> lines = Lines(Text);
    std::string fitted;
    const std::size_t shown = lines.size() <= maxLines ? lines.size() : maxLines - 1;
    for (std::size_t i = 0; i < shown; ++i) {
        const std::string& line = lines[i];
        fitted += line.size() <= maxChars ? line : line.substr(0, maxChars - 3) + "...";
        if (i + 1 < lines.size() || Text.back() == '\n') fitted += '\n';
    }
    if (shown < lines.size())
        fitted += "(" + std::to_string(lines.size() - shown) + " more lines: the whole text is on stderr)";
    return fitted;
}

void SetMessageBoxHandler(TMessageBoxHandler handler) { Handler() = std::move(handler); }

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    if (Handler()) return Handler()(body, title, type);

    std::string shown = WithLineBreaks(body);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), shown.c_str());
    if (!Win32EnsureVideo()) return IDOK;
    TWin32Window* parent = Win32FindWindow(owner);
    ShowBox(parent ? parent->Sdl : nullptr, title,
            TextThatFits(shown, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    return IDOK;
}
