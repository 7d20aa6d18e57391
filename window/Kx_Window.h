#pragma once
// The one top-level window: a borderless popup over a screen rectangle, on a
// window class it registers itself. It turns window messages into the
// engine's mouse and key events, keeps a key state current, can turn a camera
// by the mouse, and runs the main loop: waiting messages first, otherwise one
// frame. What it works on is handed to it (OpenWindow hands it the engine's
// instances); it reads no global.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win32/Windows.h"

class TKx_Input;
class TKx_Timer;
class TKx_Camera;
class TOGL;

// 0 left, 1 right.
enum TMouseButton : std::uint8_t { mbLeft = 0, mbRight = 1 };

// Flags of one byte, as the mouse messages report them.
using TShiftState = std::uint8_t;
constexpr TShiftState ssShift = 1 << 0;
constexpr TShiftState ssAlt = 1 << 1;
constexpr TShiftState ssCtrl = 1 << 2;
constexpr TShiftState ssLeft = 1 << 3;
constexpr TShiftState ssRight = 1 << 4;
constexpr TShiftState ssMiddle = 1 << 5;

using TMouseEvent =
    std::function<void(TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y)>;
using TMouseMoveEvent = std::function<void(TShiftState Shift, std::int32_t X, std::int32_t Y)>;
using TKeyEvent = std::function<void(std::uint16_t Key)>;
using TNotifyEvent = std::function<void()>;
using TLookEvent = std::function<void(float DeltaYaw, float DeltaPitch)>;

class TKx_Window {
public:
    // The borderless popup; over the whole screen it is the full-screen window.
    static constexpr DWORD PopupStyle = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    // A normal window with the window manager's frame, movable and resizable.
    static constexpr DWORD FramedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

    // Registers the class "TKx_Window" with WndProc, then as the constructor below.
    TKx_Window(WNDPROC WndProc, const std::string& Caption, std::int32_t Left, std::int32_t Top,
               std::int32_t Width, std::int32_t Height, DWORD Style = PopupStyle);
    // Throws EKxError "TKx_Window.Create: lpszClassName is nil",
    // "TKx_Window.Create: RegisterClass(WndClass) = 0" or "TKx_Window.Create: FHandle = 0",
    // the last followed by ": " and the cause when the platform knows one.
    TKx_Window(const WNDCLASSA& WndClass, const std::string& Caption, std::int32_t Left, std::int32_t Top,
               std::int32_t Width, std::int32_t Height, DWORD Style = PopupStyle);
    // Destroys the window; the class registration goes with the last member.
    ~TKx_Window();
    TKx_Window(const TKx_Window&) = delete;
    TKx_Window& operator=(const TKx_Window&) = delete;

    LRESULT HandleMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    // Dispatches waiting messages, otherwise calls OnIdle (DefaultIdle when none was set),
    // until Stop or WM_QUIT.
    void Run();
    // The loop ends at its next turn; messages still queued stay there.
    void Stop() { FStopped = true; }
    bool Stopped() const { return FStopped; }
    // A later Run loops again.
    void Resume() { FStopped = false; }
    void SetMouseLook(bool Value);
    void CenterCursor();

    HWND FHandle = nullptr;
    std::string FClassName;
    std::int32_t FLeft, FTop;
    std::uint32_t FWidth, FHeight;
    bool FMouseLook = false;
    bool FActive = false;

    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TNotifyEvent OnIdle;
    // The mouse's turn of the camera, as TKx_Camera::Turn takes it; without a
    // handler the window turns LookCamera itself.
    TLookEvent OnLook;

    // The key state kept current from the key messages; none when empty.
    TKx_Input* Keys = nullptr;
    // The frame time the mouse look turns by; no turn when empty.
    const TKx_Timer* Clock = nullptr;
    // Turned by the mouse look when OnLook is empty.
    TKx_Camera* LookCamera = nullptr;
    // Its field of view scales the look's turn, and the idle turn without a
    // handler draws the test scene on it while it is active.
    TOGL* Context = nullptr;

private:
    friend struct TKx_WindowInternals;  // tests

    bool FCentering = false;
    bool FStopped = false;

    // A registered window class, unregistered when it goes: also when the
    // constructor fails after registering, so a later attempt can register again.
    struct TClassRegistration {
        TClassRegistration() = default;
        TClassRegistration(const TClassRegistration&) = delete;
        TClassRegistration& operator=(const TClassRegistration&) = delete;
        ~TClassRegistration();
        std::string Name;  // empty while nothing is registered
    };

    void DoMouseDown(TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y);
    void DoMouseUp(TMouseButton Button, TShiftState Shift, std::int32_t X, std::int32_t Y);
    void DoMouseMove(TShiftState Shift, std::int32_t X, std::int32_t Y);
    void DoKeyDown(std::uint16_t Key);
    void DoKeyUp(std::uint16_t Key);
    void MouseLook(std::int32_t X, std::int32_t Y);
    void DefaultIdle();

    TClassRegistration FRegistration;
};

// Routes every message of the class to Window, or to DefWindowProcA while Window is empty.
LRESULT WindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Creates Window over the rectangle, hands it Input, Timer, Camera and OGL,
// then creates the context of OGL on it; OGL must exist.
void OpenWindow(const std::string& Caption, std::int32_t Left, std::int32_t Top, std::int32_t Width,
                std::int32_t Height, const PIXELFORMATDESCRIPTOR& PixelFormat,
                DWORD Style = TKx_Window::PopupStyle);

extern std::unique_ptr<TKx_Window> Window;
