// A modal message box over SDL's box. Windows breaks lines at a bare CR where
// SDL's X11 box would draw a glyph, so each CR becomes a line break. SDL shows
// the box from a child process and waits for it without regard to signals, so
// a helper thread watches the box from its own X connection: it gives the box
// the keyboard focus (without a window manager nobody else does), closes it
// when SIGTERM or SIGINT arrives, and gives the focus back to the window the
// box belongs to, as Windows does.
#include "platform/win32/Win32_MessageBox.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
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

// SDL forks to show the box. A fork while the watcher is inside Xlib would
// leave the child a locked Xlib to deadlock on, so forks wait for the watcher
// to be outside, and the watcher works on X only while holding this.
std::mutex& XWork() {
    static std::mutex work;
    return work;
}

// The processes forked while a box is watched tell their number here: the
// box's own process, to be ended if the box does not close when asked.
int Forked[2] = {-1, -1};

void RegisterForkGuard() {
    static const int registered = pthread_atfork([] { XWork().lock(); }, [] { XWork().unlock(); },
                                                 [] {
                                                     XWork().unlock();
                                                     const pid_t self = getpid();
                                                     [[maybe_unused]] ssize_t written =
                                                         write(Forked[1], &self, sizeof self);
                                                 });
    (void)registered;
}

std::vector<pid_t> TakeForked() {
    std::vector<pid_t> children;
    pid_t child = 0;
    while (read(Forked[0], &child, sizeof child) == sizeof child) children.push_back(child);
    return children;
}

// The signal that arrived while a box was open, and the pipe that wakes the watcher.
volatile std::sig_atomic_t Caught = 0;
int Wake[2] = {-1, -1};

void OnSignal(int number) {
    Caught = number;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(Wake[1], &byte, 1);
}

// The box's window: a viewable window named Caption, at most three levels
// below the root (a window manager puts a frame between them).
Window FindBox(Display* dpy, Window parent, const std::string& caption, int depth) {
    Window root = 0, up = 0, found = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &count)) return 0;
    const Atom name = XInternAtom(dpy, "_NET_WM_NAME", False);
    for (unsigned i = count; i-- > 0 && !found;) {
        XTextProperty text{};
        XWindowAttributes attributes{};
        if (XGetTextProperty(dpy, children[i], &text, name) && text.value) {
            const bool named = std::string(reinterpret_cast<char*>(text.value), text.nitems) == caption;
            if (named && XGetWindowAttributes(dpy, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(text.value);
        }
        if (!found && depth > 1) found = FindBox(dpy, children[i], caption, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

// Gives the box the keyboard focus unless it has it (a window manager, or the box itself).
void TakeFocus(Display* dpy, Window box) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == box) return;
    XRaiseWindow(dpy, box);
    XSetInputFocus(dpy, box, RevertToParent, CurrentTime);
}

void AskToClose(Display* dpy, Window box) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = box;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, box, False, NoEventMask, &event);
}

// Watches one box while it is open; SIGTERM and SIGINT are caught meanwhile.
class TBoxWatch {
public:
    // The watcher's connection is opened here, before the box exists, to note
    // which window has the focus: the one to give it back to.
    explicit TBoxWatch(const std::string& caption) : FCaption(caption), FDisplay(XOpenDisplay(nullptr)) {
        if (Wake[0] < 0 &&
            (pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(Forked, O_CLOEXEC | O_NONBLOCK) != 0))
            return;
        TakeForked();  // earlier forks are not this box's
        if (FDisplay) {
            Win32IgnoreXErrorsOn(FDisplay);
            int revert = 0;
            XGetInputFocus(FDisplay, &FGiveBackTo, &revert);
        }
        RegisterForkGuard();
        Caught = 0;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &FOldTerm);
        sigaction(SIGINT, &action, &FOldInt);
        FThread = std::thread([this] { Watch(); });
    }
    // The signal caught meanwhile, if any, goes on to its usual handler.
    ~TBoxWatch() {
        if (FThread.joinable()) {
            FDone = true;
            FThread.join();
            sigaction(SIGTERM, &FOldTerm, nullptr);
            sigaction(SIGINT, &FOldInt, nullptr);
        }
        if (FDisplay) {
            Win32IgnoreXErrorsOn(nullptr);
            XCloseDisplay(FDisplay);
        }
        if (const int signal = Caught) {
            Caught = 0;
            std::raise(signal);
        }
    }
    TBoxWatch(const TBoxWatch&) = delete;
    TBoxWatch& operator=(const TBoxWatch&) = delete;

private:
    void Watch() {
        std::unique_lock<std::mutex> working(XWork());
        bool seen = false;
        int turnsSinceAsked = 0;
        while (!FDone) {
            working.unlock();
            pollfd wake{Wake[0], POLLIN, 0};
            char bytes[16];
            if (poll(&wake, 1, 50) > 0)
                while (read(Wake[0], bytes, sizeof bytes) > 0) {
                }
            working.lock();
            // A box still open a second after it was asked to close is ended.
            if (Caught && ++turnsSinceAsked == 20)
                for (pid_t child : TakeForked()) kill(child, SIGKILL);
            if (!FDisplay) continue;
            const Window box = FindBox(FDisplay, DefaultRootWindow(FDisplay), FCaption, 3);
            if (box && !seen) TakeFocus(FDisplay, box);
            seen = seen || box;
            if (box && Caught) AskToClose(FDisplay, box);
            XSync(FDisplay, False);
        }
        if (!FDisplay) return;
        // As on Windows, the window that had the focus gets it back.
        if (FGiveBackTo != None && FGiveBackTo != PointerRoot)
            XSetInputFocus(FDisplay, FGiveBackTo, RevertToParent, CurrentTime);
        XSync(FDisplay, False);
    }

    std::string FCaption;
    Display* FDisplay;
    Window FGiveBackTo = None;
    std::atomic<bool> FDone{false};
    struct sigaction FOldTerm {};
    struct sigaction FOldInt {};
    std::thread FThread;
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
    const TBoxWatch watch(title);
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
