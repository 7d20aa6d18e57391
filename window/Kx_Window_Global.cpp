// The global window and the routines around it: the engine's wiring, the only
// code of this layer besides the start-up (Kx_Engine) that reaches for the
// global instances.
#include "platform/Kx_Input.h"
#include "platform/Kx_Timer.h"
#include "render/Kx_OpenGL.h"
#include "scene/Kx_Camera.h"
#include "window/Kx_Window.h"

std::unique_ptr<TKx_Window> Window;

LRESULT WindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Window) return Window->HandleMessage(hWnd, Msg, wParam, lParam);
    return DefWindowProcA(hWnd, Msg, wParam, lParam);
}

void OpenWindow(const std::string& Caption, std::int32_t Left, std::int32_t Top, std::int32_t Width,
                std::int32_t Height, const PIXELFORMATDESCRIPTOR& PixelFormat, DWORD Style) {
    Window = std::make_unique<TKx_Window>(WindowProc, Caption, Left, Top, Width, Height, Style);
    Window->Keys = Input.get();
    Window->Clock = Timer.get();
    Window->LookCamera = Camera.get();
    Window->Context = OGL.get();
    OGL->CreateContext(Window->FHandle, PixelFormat, Width, Height, 0);
}
