// Pixel-format descriptions, context activation and the multisample search
// on a throw-away window.
#include "platform/Kx_Error.h"
#include "render/Kx_OpenGL.h"

// Chooses pixel formats and makes rendering contexts current. The two entry points can be looked
// up only while a context is current, yet a window's pixel format must be set before its context
// is made and cannot be changed afterwards. So the multisample search makes a hidden window with
// an ordinary format, activates a context there to obtain wglChoosePixelFormatARB, and hands back
// only a format index for use on another window. Each activation overwrites both pointers.
PFNWGLCHOOSEPIXELFORMATARBPROC wglChoosePixelFormatARB = nullptr;
PFNWGLSWAPINTERVALEXTPROC wglSwapIntervalEXT = nullptr;

// Attribute and value pairs, kept in columns.
// clang-format off
const std::array<int, 18> MultisamplePFAttribs = {
    WGL_DRAW_TO_WINDOW_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1, WGL_SAMPLE_BUFFERS_ARB, 1,
    WGL_SAMPLES_ARB,        2, WGL_DOUBLE_BUFFER_ARB,  1, WGL_COLOR_BITS_ARB,     32,
    WGL_DEPTH_BITS_ARB,     24, WGL_STENCIL_BITS_ARB,  8, 0,                      0};
// clang-format on

namespace {

const char* const DummyClass = "GetPFDummy";
// Names and values alternate, so the sample count named at index 6 is stored at index 7.
const std::size_t SamplesValue = 7;  // value of the WGL_SAMPLES_ARB pair

// The hidden window, its device context and its context, released in
// reverse order of making on every way out.
class TDummyWindow {
public:
    TDummyWindow() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = DummyClass;
        RegisterClassA(&wc);
        Wnd = CreateWindowExA(0, DummyClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
        DC = GetDC(Wnd);
    }
    // The context is released from the thread before it is deleted, and the class can be
    // unregistered only once its window is gone. No context is current afterwards, so a caller
    // that had one must activate it again.
    ~TDummyWindow() {
        wglMakeCurrent(nullptr, nullptr);
        if (RC) wglDeleteContext(RC);
        ReleaseDC(Wnd, DC);
        DestroyWindow(Wnd);
        UnregisterClassA(DummyClass, GetModuleHandleA(nullptr));
    }
    TDummyWindow(const TDummyWindow&) = delete;
    TDummyWindow& operator=(const TDummyWindow&) = delete;

    HWND Wnd = nullptr;
    HDC DC = nullptr;
    HGLRC RC = nullptr;
};

}  // namespace

void ActivateRenderingContext(HDC DC, HGLRC RC) {
    if (!DC) throw EKxError("DC must not be 0");
    if (!RC) throw EKxError(WithSystemCause("RC must not be 0"));
    wglMakeCurrent(DC, RC);
    // OpenGL itself resolves through epoxy on the current context.
    wglChoosePixelFormatARB =
        reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(wglGetProcAddress("wglChoosePixelFormatARB"));
    // Null when the driver does not offer the extension, so test it before calling.
    wglSwapIntervalEXT = reinterpret_cast<PFNWGLSWAPINTERVALEXTPROC>(wglGetProcAddress("wglSwapIntervalEXT"));
}

void FillPFD(DWORD Flags, BYTE ColorBits, BYTE DepthBits, BYTE StencilBits, PIXELFORMATDESCRIPTOR& PFD) {
    PFD = PIXELFORMATDESCRIPTOR{};
    PFD.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    PFD.nVersion = 1;
    PFD.dwFlags = Flags;
    PFD.iPixelType = PFD_TYPE_RGBA;
    PFD.cColorBits = ColorBits;
    PFD.cDepthBits = DepthBits;
    PFD.cStencilBits = StencilBits;
}

PIXELFORMATDESCRIPTOR UsualPixelFormat() {
    PIXELFORMATDESCRIPTOR PFD;
    FillPFD(UsualPixelFlags, UsualColorBits, UsualDepthBits, 0, PFD);
    return PFD;
}

int GetMultisamplePF(std::uint8_t Samples) {
    PIXELFORMATDESCRIPTOR pfd = UsualPixelFormat();
    TDummyWindow dummy;
    int result = ChoosePixelFormat(dummy.DC, &pfd);
    SetPixelFormat(dummy.DC, result, &pfd);
    dummy.RC = wglCreateContext(dummy.DC);
    ActivateRenderingContext(dummy.DC, dummy.RC);

    std::array<int, 18> attribs = MultisamplePFAttribs;
    attribs[SamplesValue] = Samples;
    // Without the extension the ordinary format chosen above is returned, so a result other than
    // -1 does not by itself prove multisampling.
    if (!wglChoosePixelFormatARB) return result;
    // Halves the request until a format is found: 8 tries 8, 4 and 2, then gives -1, since a
    // single sample is no multisampling.
    for (;;) {
        UINT count = 0;
        if (wglChoosePixelFormatARB(dummy.DC, attribs.data(), nullptr, 1, &result, &count) && count >= 1)
            return result;
        Samples /= 2;
        attribs[SamplesValue] = Samples;
        if (Samples < 2) return -1;
    }
}
