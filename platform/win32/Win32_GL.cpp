// Device contexts, pixel formats and rendering contexts over SDL and GLX.
// A device context stands for its window. The pixel formats are the GLX
// framebuffer configurations that can draw to a window; a window takes the
// X visual of its format, and a context is made on that visual.
#include "platform/win32/Win32_GL.h"

#include <SDL_syswm.h>
#include <epoxy/glx.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/win32/Win32_Error.h"
#include "platform/win32/Win32_Internal.h"

namespace {

using TFormat = TWin32Format;

struct TContext {
    SDL_GLContext Sdl;
    int Format;
};

struct TX11 {
    Display* Dpy = nullptr;
    Window Xid = 0;
};

std::map<HWND, int>& WindowFormats() {
    static std::map<HWND, int> formats;
    return formats;
}

std::map<HGLRC, TContext>& Contexts() {
    static std::map<HGLRC, TContext> contexts;
    return contexts;
}

HGLRC CurrentRC = nullptr;

HWND WindowOf(HDC dc) { return reinterpret_cast<HWND>(dc); }

TX11 X11Of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

int ConfigAttrib(Display* dpy, GLXFBConfig config, int attrib) {
    int value = 0;
    glXGetFBConfigAttrib(dpy, config, attrib, &value);
    return value;
}

// Window-capable, RGBA, true-colour configurations without a slow caveat.
bool Usable(Display* dpy, GLXFBConfig config) {
    return ConfigAttrib(dpy, config, GLX_X_RENDERABLE) &&
           (ConfigAttrib(dpy, config, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) &&
           (ConfigAttrib(dpy, config, GLX_RENDER_TYPE) & GLX_RGBA_BIT) &&
           ConfigAttrib(dpy, config, GLX_X_VISUAL_TYPE) == GLX_TRUE_COLOR &&
           ConfigAttrib(dpy, config, GLX_CONFIG_CAVEAT) != GLX_SLOW_CONFIG &&
           ConfigAttrib(dpy, config, GLX_VISUAL_ID) != 0;
}

TFormat Describe(Display* dpy, GLXFBConfig config) {
    TFormat f{};
    f.RedBits = ConfigAttrib(dpy, config, GLX_RED_SIZE);
    f.GreenBits = ConfigAttrib(dpy, config, GLX_GREEN_SIZE);
    f.BlueBits = ConfigAttrib(dpy, config, GLX_BLUE_SIZE);
    f.AlphaBits = ConfigAttrib(dpy, config, GLX_ALPHA_SIZE);
    f.ColorBits = f.RedBits + f.GreenBits + f.BlueBits + f.AlphaBits;
    f.DepthBits = ConfigAttrib(dpy, config, GLX_DEPTH_SIZE);
    f.StencilBits = ConfigAttrib(dpy, config, GLX_STENCIL_SIZE);
    f.Samples = ConfigAttrib(dpy, config, GLX_SAMPLE_BUFFERS) ? ConfigAttrib(dpy, config, GLX_SAMPLES) : 0;
    f.DoubleBuffer = ConfigAttrib(dpy, config, GLX_DOUBLEBUFFER) != 0;
    f.Visual = static_cast<VisualID>(ConfigAttrib(dpy, config, GLX_VISUAL_ID));
    return f;
}

bool SameLayout(const TFormat& a, const TFormat& b) {
    return std::tie(a.RedBits, a.GreenBits, a.BlueBits, a.AlphaBits, a.DepthBits, a.StencilBits, a.Samples,
                    a.DoubleBuffer) == std::tie(b.RedBits, b.GreenBits, b.BlueBits, b.AlphaBits, b.DepthBits,
                                                b.StencilBits, b.Samples, b.DoubleBuffer);
}

// The formats of the display; index i is pixel format i + 1.
std::vector<TFormat> ReadFormats(Display* dpy) {
    std::vector<TFormat> formats;
    int error = 0, event = 0;
    if (!glXQueryExtension(dpy, &error, &event)) return formats;
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(dpy, DefaultScreen(dpy), &count);
    for (int i = 0; i < count; ++i) {
        if (!Usable(dpy, configs[i])) continue;
        TFormat f = Describe(dpy, configs[i]);
        bool known =
            std::any_of(formats.begin(), formats.end(), [&f](const TFormat& g) { return SameLayout(f, g); });
        if (!known) formats.push_back(f);
    }
    if (configs) XFree(configs);
    return formats;
}

// The formats of the display, read once.
const std::vector<TFormat>& Formats(Display* dpy) {
    static Display* readFrom = nullptr;
    static std::vector<TFormat> formats;
    if (readFrom != dpy) formats = ReadFormats(dpy);
    readFrom = dpy;
    return formats;
}

std::string NoFormatsReason(HDC dc) {
    TX11 x = X11Of(Win32FindWindow(WindowOf(dc))->Sdl);
    int error = 0, event = 0;
    if (!glXQueryExtension(x.Dpy, &error, &event))
        return std::string("the X display \"") + DisplayString(x.Dpy) + "\" has no GLX (OpenGL for X)";
    return std::string("the X display \"") + DisplayString(x.Dpy) +
           "\" offers no RGBA OpenGL format that draws to a window";
}

// The formats behind a device context, or null when it is not a window's.
const std::vector<TFormat>* FormatsOf(HDC dc) {
    TWin32Window* window = Win32FindWindow(WindowOf(dc));
    if (!window) return nullptr;
    TX11 x = X11Of(window->Sdl);
    return x.Dpy ? &Formats(x.Dpy) : nullptr;
}

// Shortfalls weigh more than surpluses; within each, the order of the
// tuple decides: colour, depth, stencil, alpha. Depth asked for is a
// minimum and more is better, as Windows chooses: with the near plane close,
// 16 bits let stacked faces fight where 24 keep them apart.
int Shortfall(int have, int want) { return have < want ? want - have : 0; }
int Surplus(int have, int want) { return have > want ? have - want : 0; }

auto Distance(const TFormat& f, const PIXELFORMATDESCRIPTOR& pfd) {
    bool wantDouble = pfd.dwFlags & PFD_DOUBLEBUFFER;
    bool depthWanted = pfd.cDepthBits > 0;
    return std::make_tuple(Shortfall(f.ColorBits, pfd.cColorBits), depthWanted && f.DepthBits == 0,
                           Shortfall(f.DepthBits, pfd.cDepthBits), Shortfall(f.StencilBits, pfd.cStencilBits),
                           Shortfall(f.AlphaBits, pfd.cAlphaBits), f.Samples, f.DoubleBuffer != wantDouble,
                           Surplus(f.ColorBits, pfd.cColorBits), -f.DepthBits,
                           Surplus(f.StencilBits, pfd.cStencilBits), Surplus(f.AlphaBits, pfd.cAlphaBits));
}

constexpr DWORD PFD_DOUBLEBUFFER_DONTCARE = 0x40000000u;
constexpr DWORD PFD_STEREO_DONTCARE = 0x80000000u;
constexpr DWORD PFD_DEPTH_DONTCARE = 0x20000000u;

DWORD FlagsOf(const TFormat& f) {
    return PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (f.DoubleBuffer ? PFD_DOUBLEBUFFER : 0);
}

// Every flag asked for must be there; double buffering only when asked.
bool Fits(const TFormat& f, const PIXELFORMATDESCRIPTOR& pfd) {
    DWORD wanted = pfd.dwFlags & ~(PFD_DOUBLEBUFFER_DONTCARE | PFD_STEREO_DONTCARE | PFD_DEPTH_DONTCARE);
    if (pfd.dwFlags & PFD_DOUBLEBUFFER_DONTCARE) wanted &= ~PFD_DOUBLEBUFFER;
    return pfd.iPixelType == PFD_TYPE_RGBA && (FlagsOf(f) & wanted) == wanted;
}

VisualID WindowVisual(const TX11& x) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.Dpy, x.Xid, &attributes)) return 0;
    return XVisualIDFromVisual(attributes.visual);
}

// SDL fixes an X window's visual when it makes the window, so a window
// whose visual differs from its format's is made again on that visual.
bool RecreateOnVisual(TWin32Window& window, VisualID visual) {
    SDL_Window* old = window.Sdl;
    int x = 0, y = 0, w = 1, h = 1;
    SDL_GetWindowPosition(old, &x, &y);
    SDL_GetWindowSize(old, &w, &h);
    Uint32 keep = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN | SDL_WINDOW_HIDDEN |
                  SDL_WINDOW_FULLSCREEN_DESKTOP;
    Uint32 flags = SDL_GetWindowFlags(old) & keep;
    bool focused = SDL_GetWindowFlags(old) & SDL_WINDOW_INPUT_FOCUS;

    SDL_Window* remade = Win32CreateSdlWindow(SDL_GetWindowTitle(old), x, y, w, h, flags, visual);
    if (!remade) return false;
    SDL_DestroyWindow(old);
    window.Sdl = remade;
    if (focused) SDL_RaiseWindow(remade);
    return true;
}

// The format set on a device context's window, 0 before SetPixelFormat.
int FormatSetOn(HDC dc) {
    if (!Win32FindWindow(WindowOf(dc))) return 0;
    auto set = WindowFormats().find(WindowOf(dc));
    return set == WindowFormats().end() ? 0 : set->second;
}

SDL_Window* SdlOf(HDC dc) {
    TWin32Window* window = Win32FindWindow(WindowOf(dc));
    return window ? window->Sdl : nullptr;
}

void SetSdlAttributes(const TFormat& f) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, f.RedBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, f.GreenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, f.BlueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, f.AlphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, f.DepthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, f.StencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, f.DoubleBuffer ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, f.Samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, f.Samples);
}

BOOL SwapIntervalExt(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

bool DriverHasSwapControl() {
    TX11 x = X11Of(SDL_GL_GetCurrentWindow());
    if (!x.Dpy) return false;
    int screen = DefaultScreen(x.Dpy);
    for (const char* name : {"GLX_EXT_swap_control", "GLX_MESA_swap_control", "GLX_SGI_swap_control"})
        if (epoxy_has_glx_extension(x.Dpy, screen, name)) return true;
    return false;
}

}  // namespace

int Win32ClosestFormat(const std::vector<TWin32Format>& table, const PIXELFORMATDESCRIPTOR& pfd) {
    int best = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TFormat& f = table[i];
        if (!Fits(f, pfd)) continue;
        if (best == 0 || Distance(f, pfd) < Distance(table[best - 1], pfd)) best = static_cast<int>(i) + 1;
    }
    return best;
}

HDC GetDC(HWND wnd) { return Win32FindWindow(wnd) ? reinterpret_cast<HDC>(wnd) : nullptr; }

int ReleaseDC(HWND wnd, HDC dc) { return Win32FindWindow(wnd) && WindowOf(dc) == wnd ? 1 : 0; }

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
    Win32SetLastError("");
    const std::vector<TFormat>* table = FormatsOf(dc);
    if (!table || !pfd) return 0;
    if (table->empty()) Win32SetLastError(NoFormatsReason(dc));
    return Win32ClosestFormat(*table, *pfd);
}

unsigned long Win32UsualVisual() {
    static const VisualID visual = [] {
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) return VisualID(0);
        const std::vector<TFormat> table = ReadFormats(dpy);
        PIXELFORMATDESCRIPTOR usual{};
        usual.dwFlags = UsualPixelFlags;
        usual.iPixelType = PFD_TYPE_RGBA;
        usual.cColorBits = UsualColorBits;
        usual.cDepthBits = UsualDepthBits;
        const int format = Win32ClosestFormat(table, usual);
        XCloseDisplay(dpy);
        return format ? table[format - 1].Visual : VisualID(0);
    }();
    return visual;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
    const std::vector<TFormat>* table = FormatsOf(dc);
    if (!table || format < 1 || format > static_cast<int>(table->size())) return FALSE;
    HWND wnd = WindowOf(dc);
    // As on Windows, a window's format is set once.
    auto set = WindowFormats().find(wnd);
    if (set != WindowFormats().end()) return set->second == format;
    TWin32Window* window = Win32FindWindow(wnd);
    VisualID visual = (*table)[format - 1].Visual;
    if (WindowVisual(X11Of(window->Sdl)) != visual && !RecreateOnVisual(*window, visual)) return FALSE;
    WindowFormats()[wnd] = format;
    return TRUE;
}

BOOL SwapBuffers(HDC dc) {
    SDL_Window* window = SdlOf(dc);
    if (!window) return FALSE;
    SDL_GL_SwapWindow(window);
    return TRUE;
}

HGLRC wglCreateContext(HDC dc) {
    Win32SetLastError("");
    int format = FormatSetOn(dc);
    if (format == 0) return nullptr;
    SDL_Window* window = SdlOf(dc);
    SetSdlAttributes((*FormatsOf(dc))[format - 1]);
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    // No profile or version is asked for: the driver's compatibility context.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) Win32SetLastError(std::string("the OpenGL driver made no context: ") + SDL_GetError());
    // Creating made it current; Windows does not.
    SDL_GL_MakeCurrent(previous ? previousWindow : window, previous);
    if (!context) return nullptr;
    static std::uintptr_t next = 0x20000;
    HGLRC rc = reinterpret_cast<HGLRC>(next += 4);
    Contexts()[rc] = {context, format};
    return rc;
}

BOOL wglDeleteContext(HGLRC rc) {
    auto it = Contexts().find(rc);
    if (it == Contexts().end()) return FALSE;
    if (CurrentRC == rc) wglMakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(it->second.Sdl);
    Contexts().erase(it);
    return TRUE;
}

BOOL wglMakeCurrent(HDC dc, HGLRC rc) {
    if (!rc) {
        if (CurrentRC) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
        CurrentRC = nullptr;
        return TRUE;
    }
    auto it = Contexts().find(rc);
    SDL_Window* window = SdlOf(dc);
    // A context only fits windows of its own format (X would refuse the visual).
    if (it == Contexts().end() || !window || FormatSetOn(dc) != it->second.Format) return FALSE;
    if (SDL_GL_MakeCurrent(window, it->second.Sdl) != 0) return FALSE;
    CurrentRC = rc;
    return TRUE;
}

PROC wglGetProcAddress(const char* name) {
    if (!CurrentRC || !name) return nullptr;
    std::string wanted = name;
    // No multisample search is offered (the program asks for no samples);
    // GLX would answer the name with a stub of its own.
    if (wanted == "wglChoosePixelFormatARB") return nullptr;
    if (wanted == "wglSwapIntervalEXT")
        return DriverHasSwapControl() ? reinterpret_cast<PROC>(&SwapIntervalExt) : nullptr;
    return reinterpret_cast<PROC>(SDL_GL_GetProcAddress(name));
}
