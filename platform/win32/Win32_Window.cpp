// Window classes and windows. Each window is an SDL window; its handle is a
// number that is never handed out twice, so a stale handle never finds a
// newer window.
#include "platform/win32/Win32_Window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/Win32_Error.h"
#include "platform/win32/Win32_Internal.h"
#include "platform/win32/Win32_Names.h"

namespace {

struct TWindowClass {
    std::string Name;
    WNDCLASSA Record{};
};

std::vector<TWindowClass>& Classes() {
    static std::vector<TWindowClass> classes;
    return classes;
}

std::map<std::uintptr_t, std::unique_ptr<TWin32Window>>& Windows() {
    static std::map<std::uintptr_t, std::unique_ptr<TWin32Window>> windows;
    return windows;
}

// Windows already inside DestroyWindow: a nested call must not free them twice.
std::set<HWND>& Destroying() {
    static std::set<HWND> destroying;
    return destroying;
}

std::uintptr_t NextHandle() {
    static std::uintptr_t next = 0x10000;
    return next += 4;
}

std::vector<TWindowClass>::iterator FindClass(const char* name) {
    auto& classes = Classes();
    return std::find_if(classes.begin(), classes.end(),
                        [name](const TWindowClass& c) { return Win32SameName(c.Name, name); });
}

bool ClassHasWindows(const std::string& name) {
    for (const auto& entry : Windows())
        if (Win32SameName(entry.second->ClassName, name)) return true;
    return false;
}

Uint32 SdlFlags(DWORD style) {
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    flags |= (style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    return flags;
}

HWND ToHandle(std::uintptr_t id) { return reinterpret_cast<HWND>(id); }

const std::uintptr_t FixedInstance = 0x400000;
const std::uintptr_t ArrowCursor = 0x10003;

// The primary screen, where a popup over all of it is a fullscreen window.
bool CoversPrimaryScreen(int x, int y, int width, int height) {
    SDL_Rect screen;
    return SDL_GetDisplayBounds(0, &screen) == 0 && x == screen.x && y == screen.y && width == screen.w &&
           height == screen.h;
}

// Why SDL could not start its video: what was asked for and what was found.
std::string VideoFailure(const char* sdlError) {
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    if (wanted && *wanted && std::strcmp(wanted, "x11") != 0)
        return std::string("needs SDL's x11 video driver, but SDL_VIDEODRIVER asks for \"") + wanted + "\"";
    const char* display = SDL_getenv("DISPLAY");
    if (!display || !*display) return "no X display: DISPLAY is not set";
    return std::string("cannot open the X display \"") + display + "\" (" + sdlError + ")";
}

// Windows, pixel formats and contexts all rest on X11 and GLX; SDL's other
// drivers (offscreen, dummy, Wayland) cannot carry them. Empty, or why not.
std::string StartVideo() {
    // Unless told otherwise, SDL tries only X11 (no Wayland probe, no silent
    // fallback to an invisible driver).
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // A fullscreen window stays up when another window takes the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return VideoFailure(SDL_GetError());
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::string("needs SDL's x11 video driver, but SDL chose \"") + (driver ? driver : "none") +
               "\"";
    }
    Win32EndOnXErrors();
    return "";
}

}  // namespace

// Tried once: a display that is not there at start does not come later, and
// each try would repeat the libraries' own complaints.
bool Win32EnsureVideo() {
    static const std::string failure = StartVideo();
    if (!failure.empty()) Win32SetLastError(failure);
    return failure.empty();
}

TWin32Window* Win32FindWindow(HWND wnd) {
    auto& windows = Windows();
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(wnd));
    return it == windows.end() ? nullptr : it->second.get();
}

HWND Win32WindowFromSdlId(Uint32 id) {
    for (const auto& entry : Windows())
        if (SDL_GetWindowID(entry.second->Sdl) == id) return ToHandle(entry.first);
    return nullptr;
}

ATOM RegisterClassA(const WNDCLASSA* wndClass) {
    if (!wndClass || !wndClass->lpszClassName || !*wndClass->lpszClassName) return 0;
    if (FindClass(wndClass->lpszClassName) != Classes().end()) return 0;
    TWindowClass entry{wndClass->lpszClassName, *wndClass};
    entry.Record.lpszClassName = nullptr;  // the caller's text may not outlive the class
    entry.Record.lpszMenuName = nullptr;
    Classes().push_back(std::move(entry));
    static ATOM nextAtom = 0xC000;
    return nextAtom++;
}

BOOL UnregisterClassA(const char* className, HINSTANCE) {
    if (!className) return FALSE;
    auto it = FindClass(className);
    if (it == Classes().end() || ClassHasWindows(it->Name)) return FALSE;
    Classes().erase(it);
    return TRUE;
}

SDL_Window* Win32CreateSdlWindow(const char* title, int x, int y, int width, int height, Uint32 flags,
                                 unsigned long visual) {
    if (visual) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual).c_str());
    SDL_Window* made = SDL_CreateWindow(title, x, y, width, height, flags);
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "");
    return made;
}

HWND CreateWindowExA(DWORD, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void*) {
    Win32SetLastError("");
    if (!className) return nullptr;
    auto cls = FindClass(className);
    if (cls == Classes().end() || !Win32EnsureVideo()) return nullptr;

    auto window = std::make_unique<TWin32Window>();
    window->Proc = cls->Record.lpfnWndProc;
    window->ClassName = cls->Name;
    // SDL refuses empty windows; a 0x0 window still has to exist.
    // Over the whole screen, a popup takes the window manager's fullscreen
    // state, so that no panel covers it and it gets the keyboard.
    Uint32 flags = SdlFlags(style);
    if ((style & WS_POPUP) && CoversPrimaryScreen(x, y, width, height))
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window->Sdl = Win32CreateSdlWindow(windowName ? windowName : "", x, y, std::max(width, 1),
                                       std::max(height, 1), flags, Win32UsualVisual());
    if (!window->Sdl) {
        Win32SetLastError(std::string("cannot create an OpenGL window: ") + SDL_GetError());
        return nullptr;
    }
    std::uintptr_t id = NextHandle();
    Windows().emplace(id, std::move(window));
    HWND wnd = ToHandle(id);
    if (SendMessageA(wnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(wnd);
        return nullptr;
    }
    return wnd;
}

BOOL DestroyWindow(HWND wnd) {
    TWin32Window* window = Win32FindWindow(wnd);
    if (!window || Destroying().count(wnd)) return FALSE;
    Destroying().insert(wnd);
    SendMessageA(wnd, WM_DESTROY, 0, 0);
    Destroying().erase(wnd);
    SDL_DestroyWindow(window->Sdl);
    Windows().erase(reinterpret_cast<std::uintptr_t>(wnd));
    return TRUE;
}

BOOL SetForegroundWindow(HWND wnd) {
    TWin32Window* window = Win32FindWindow(wnd);
    if (!window) return FALSE;
    SDL_RaiseWindow(window->Sdl);
    return TRUE;
}

HINSTANCE GetModuleHandleA(const char* moduleName) {
    return moduleName ? nullptr : reinterpret_cast<HINSTANCE>(FixedInstance);
}

HCURSOR LoadCursorA(HINSTANCE, const char* cursorName) {
    return cursorName == IDC_ARROW ? reinterpret_cast<HCURSOR>(ArrowCursor) : nullptr;
}

LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TWin32Window* window = Win32FindWindow(wnd);
    if (!window || !window->Proc) return 0;
    return window->Proc(wnd, msg, wParam, lParam);
}
