/*
 * Registers a window class, creates its window and drives the program's message loop. Run
 * dispatches waiting messages and calls OnIdle when there are none; HandleMessage turns messages
 * into stored position, size and activity, or passes them to the Do... methods. Those update Keys,
 * turn the view for mouse look and then call whichever callbacks are set. Mouse look measures each
 * move from the middle of the window and puts the cursor back there, so MouseLook and CenterCursor
 * depend on the same stored size.
 */
#include "window/Kx_Window.h"

#include <algorithm>
#include <cstdint>

#include "platform/Kx_Error.h"
#include "platform/Kx_Input.h"
#include "platform/Kx_Timer.h"
#include "render/Kx_OpenGL.h"
#include "scene/Kx_Camera.h"

namespace {

// CS_OWNDC gives the window one device context for its whole life, which an OpenGL context can
// stay attached to. The class name is fixed, and a name that is already registered is refused, so
// a second window made this way fails while the first exists.
WNDCLASSA WindowClass(WNDPROC wndProc) {
    WNDCLASSA cls{};
    cls.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    cls.lpfnWndProc = wndProc;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    cls.lpszClassName = "TKx_Window";
    return cls;
}

// Mouse messages carry Shift, Ctrl and the buttons in wParam but not Alt, so Alt is asked for
// separately; GetKeyState is negative while a key is down. MK_SHIFT with MK_LBUTTON gives ssShift
// and ssLeft.
TShiftState ShiftState(WPARAM wParam) {
    const WORD keys = LOWORD(wParam);
    TShiftState shift = 0;
    if (keys & MK_SHIFT) shift |= ssShift;
    if (keys & MK_CONTROL) shift |= ssCtrl;
    if (keys & MK_LBUTTON) shift |= ssLeft;
    if (keys & MK_RBUTTON) shift |= ssRight;
    if (keys & MK_MBUTTON) shift |= ssMiddle;
    if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    return shift;
}

// Client coordinates are signed 16-bit words.
std::int32_t LowSigned(LPARAM lParam) { return static_cast<std::int16_t>(LOWORD(lParam)); }
// The cast restores the sign: a word of 0xFFFF is -1, a point just above the client area, and not
// 65535.
std::int32_t HighSigned(LPARAM lParam) { return static_cast<std::int16_t>(HIWORD(lParam)); }

// A centre beyond the 32-bit screen range (only from absurd sizes) stops at its edge.
int ScreenCoordinate(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

TKx_Window::TKx_Window(WNDPROC WndProc, const std::string& Caption, std::int32_t Left, std::int32_t Top,
                       std::int32_t Width, std::int32_t Height, DWORD Style)
    : TKx_Window(WindowClass(WndProc), Caption, Left, Top, Width, Height, Style) {}

TKx_Window::TKx_Window(const WNDCLASSA& WndClass, const std::string& Caption, std::int32_t Left,
                       std::int32_t Top, std::int32_t Width, std::int32_t Height, DWORD Style)
    : FLeft(Left),
      FTop(Top),
      FWidth(static_cast<std::uint32_t>(Width)),
      FHeight(static_cast<std::uint32_t>(Height)) {
    // Checked before the copy below, since a std::string must not be built from a null pointer.
    if (!WndClass.lpszClassName) throw EKxError("TKx_Window.Create: lpszClassName is nil");
    FClassName = WndClass.lpszClassName;
    if (RegisterClassA(&WndClass) == 0) throw EKxError("TKx_Window.Create: RegisterClass(WndClass) = 0");
    // Set only once registration has succeeded. If window creation then throws, ~TKx_Window does
    // not run, but this member is still destroyed and unregisters the class.
    FRegistration.Name = FClassName;
    FHandle =
        CreateWindowExA(0, FClassName.c_str(), Caption.c_str(), Style, FLeft, FTop, static_cast<int>(FWidth),
                        static_cast<int>(FHeight), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!FHandle) throw EKxError(WithSystemCause("TKx_Window.Create: FHandle = 0"));
    SetForegroundWindow(FHandle);
}

TKx_Window::~TKx_Window() {
    // Runs before the members are destroyed, so the window is gone by the time FRegistration
    // unregisters its class.
    if (FHandle) DestroyWindow(FHandle);
}

TKx_Window::TClassRegistration::~TClassRegistration() {
    // An empty name means that registration never succeeded, so there is nothing to take back.
    if (!Name.empty()) UnregisterClassA(Name.c_str(), GetModuleHandleA(nullptr));
}

LRESULT TKx_Window::HandleMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_SIZE:
        // The low word is the width and the high word the height: 0x02580320 means 800 by 600.
        ResizeOGL(LOWORD(lParam), HIWORD(lParam));
        FWidth = LOWORD(lParam);
        FHeight = HIWORD(lParam);
        return 1;
    // Only the low word tells whether the window is active; the high word holds the minimised
    // state.
    case WM_ACTIVATE: FActive = LOWORD(wParam) != 0; return 1;
    // Closing only posts WM_QUIT, which ends Run. The window itself lives on until the destructor.
    case WM_CLOSE: PostQuitMessage(0); return 0;
    case WM_WINDOWPOSCHANGED:
        // lParam is a pointer: the queue's record, valid while this runs, or 0.
        if (const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam)) {
            FLeft = pos->x;
            FTop = pos->y;
            FWidth = static_cast<std::uint32_t>(pos->cx);
            FHeight = static_cast<std::uint32_t>(pos->cy);
            // Window managers and display changes resize the window after it is
            // made; the context has to follow, or the picture is cut off.
            if (!(pos->flags & SWP_NOSIZE)) ResizeOGL(pos->cx, pos->cy);
        }
        return 1;
    case WM_KEYDOWN:
        // KF_REPEAT is set when the key was already down, so holding a key gives one DoKeyDown per
        // press.
        if (!(HIWORD(lParam) & (KF_REPEAT | KF_UP))) DoKeyDown(LOWORD(wParam));
        return 0;
    case WM_KEYUP: DoKeyUp(LOWORD(wParam)); return 0;
    case WM_MOUSEMOVE:
        // Skips moves that arrive while CenterCursor is placing the cursor, which would otherwise
        // count as the user's.
        if (!FCentering) DoMouseMove(ShiftState(wParam), LowSigned(lParam), HighSigned(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        DoMouseDown(mbLeft, ShiftState(wParam), LowSigned(lParam), HighSigned(lParam));
        return 0;
    case WM_LBUTTONUP: DoMouseUp(mbLeft, ShiftState(wParam), LowSigned(lParam), HighSigned(lParam)); return 0;
    case WM_RBUTTONDOWN:
        DoMouseDown(mbRight, ShiftState(wParam), LowSigned(lParam), HighSigned(lParam));
        return 0;
    case WM_RBUTTONUP:
        DoMouseUp(mbRight, ShiftState(wParam), LowSigned(lParam), HighSigned(lParam));
        return 0;
    default: return DefWindowProcA(hWnd, Msg, wParam, lParam);
    }
}

// Messages come first: OnIdle runs only when the queue is empty. The loop ends at WM_QUIT, or once
// FStopped is seen at the start of a turn, after the current message or idle call has finished.
void TKx_Window::Run() {
    if (!OnIdle) OnIdle = [this] { DefaultIdle(); };
    MSG msg;
    while (!FStopped) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            OnIdle();
        }
    }
}

void TKx_Window::SetMouseLook(bool Value) {
    FMouseLook = Value;
    // Centres at once, so that the first move is measured from the middle and not from wherever
    // the cursor was.
    if (Value) CenterCursor();
}

void TKx_Window::CenterCursor() {
    // The flag covers only moves delivered during SetCursorPos. One that arrives later through the
    // queue has offset 0, 0 and is dropped by MouseLook. With FLeft 100 and FWidth 801 the cursor
    // goes to x = 500.
    FCentering = true;
    SetCursorPos(ScreenCoordinate(std::int64_t(FLeft) + (FWidth >> 1)),
                 ScreenCoordinate(std::int64_t(FTop) + (FHeight >> 1)));
    FCentering = false;
}

void TKx_Window::DoMouseDown(TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y) {
    if (OnMouseDown) OnMouseDown(Button, Shift, X, Y);
}

void TKx_Window::DoMouseUp(TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y) {
    if (OnMouseUp) OnMouseUp(Button, Shift, X, Y);
}

void TKx_Window::DoMouseMove(TShiftState Shift, std::int32_t X, std::int32_t Y) {
    // Looking comes first and may move the cursor, but OnMouseMove still receives the position
    // from the message.
    if (FMouseLook) MouseLook(X, Y);
    if (OnMouseMove) OnMouseMove(Shift, X, Y);
}

void TKx_Window::DoKeyDown(std::uint16_t Key) {
    // Keys is updated before the callback, so a handler that consults it already finds the new
    // state; DoKeyUp keeps the same order.
    if (Keys) Keys->KeyDown(Key);
    if (OnKeyDown) OnKeyDown(Key);
}

void TKx_Window::DoKeyUp(std::uint16_t Key) {
    if (Keys) Keys->KeyUp(Key);
    if (OnKeyUp) OnKeyUp(Key);
}

void TKx_Window::MouseLook(std::int32_t X, std::int32_t Y) {
    // Wide enough for any stored size, so no offset overflows.
    const std::int64_t dx = std::int64_t(X) - (FWidth >> 1);
    const std::int64_t dy = std::int64_t(Y) - (FHeight >> 1);
    // The move that re-centring itself causes.
    if (dx == 0 && dy == 0) return;
    // Without a Clock the step is 0: the view does not turn, but the cursor is still centred.
    const long double dt = Clock ? Clock->DeltaTime() : 0;
    // The angle grows with both offset and frame time: 10 pixels right of the middle at 0.016 s
    // gives 4 * 10 * 0.016 = 0.64.
    const auto Yaw = static_cast<float>(dt * (4 * dx));
    const auto Pitch = static_cast<float>(dt * (4 * dy));
    // OnLook replaces the camera turn rather than adding to it. The camera also needs Context, for
    // its field of view.
    if (OnLook)
        OnLook(Yaw, Pitch);
    else if (LookCamera && Context)
        LookCamera->Turn(Yaw, Pitch, Context->FOV);
    // Makes the next offset start from the middle again and keeps the cursor from stopping at a
    // screen edge during a long turn.
    CenterCursor();
}

void TKx_Window::DefaultIdle() {
    // Without an active context nothing is drawn, and Run simply goes on polling for messages.
    if (!Context || !Context->IsActive()) return;
    Context->BeginFrame();
    Context->DrawTestScene();
    Context->EndFrame();
}
