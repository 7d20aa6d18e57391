// The main window: its message handling fed message by message, its loop,
// and a real full-screen window with its context under a virtual X server
// (keys and clicks typed with xdotool). Needs a display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Kx_Error.h"
#include "platform/Kx_Input.h"
#include "platform/Kx_Timer.h"
#include "platform/win32/Windows.h"
#include "render/Kx_OpenGL.h"
#include "scene/Kx_Camera.h"
#include "tests/demo_process.h"
#include "tests/display_input_lock.h"
#include "tests/pushed_keys.h"
#include "tests/saved_globals.h"
#include "tests/settled_window.h"
#include "window/Kx_Engine.h"
#include "window/Kx_Window.h"

// What the window keeps to itself and these tests look at.
struct TKx_WindowInternals {
    // Hands out a reference, so a test can read the flag and also switch it on by hand, as the
    // centring test does.
    static bool& Centering(TKx_Window& Window) { return Window.FCentering; }
};

namespace {

using demo_process::Capture;

// One recorded handler call. What A to D hold depends on Kind: button, shift, x, y for a press or
// release, shift, x, y for a move, key and Input's state for a key, the turn for "idle". Slots
// left out stay 0, so a shorter expected value still compares equal.
struct TEvent {
    std::string Kind;
    int A = 0, B = 0, C = 0, D = 0;
    bool operator==(const TEvent& o) const {
        return Kind == o.Kind && A == o.A && B == o.B && C == o.C && D == o.D;
    }
};

// GoogleTest finds this by argument lookup and prints readable events when a comparison fails.
std::ostream& operator<<(std::ostream& out, const TEvent& e) {
    return out << e.Kind << "(" << e.A << ", " << e.B << ", " << e.C << ", " << e.D << ")";
}

// Packs two 16-bit values as the window system does, low in bits 0 to 15 and high in bits 16 to
// 31. The masks keep a negative low value from spilling its sign into the high word: Words(-3,
// -32768) is 0x8000FFFD.
LPARAM Words(int low, int high) {
    return static_cast<LPARAM>((static_cast<DWORD>(high & 0xFFFF) << 16) | static_cast<DWORD>(low & 0xFFFF));
}

// A window has a device context exactly as long as it exists.
bool Exists(HWND Wnd) { return GetDC(Wnd) != nullptr; }

// The lParam bits of key messages: 30 says the key was down before the message, 31 that it is
// going up, 29 that Alt is held. Ordinary releases carry both 30 and 31.
constexpr LPARAM Repeat = KeyFlag(KF_REPEAT);
constexpr LPARAM Release = KeyFlag(KF_UP);
constexpr LPARAM AltHeld = KeyFlag(KF_ALTDOWN);

// The engine's globals, a context object without a context, and a small
// window (off the screen's centre, where the typing tests point) in Window,
// with every handler recording.
class WindowMessages : public GlobalsTest {
protected:
    // The fake clock goes in before the engine, so the timer never sees real time. The engine and
    // the OGL object must exist before the window is given their pointers, and Wnd is copied
    // before a handler or test needs it.
    void SetUp() override {
        SetPerformanceClock({[this] { return Ticks; }, [] { return std::int64_t(1000); }});
        Engine = std::make_unique<TKx_Engine>();
        CreateOGL(0.1, 4000, 45);
        Window = std::make_unique<TKx_Window>(WindowProc, " Tolvern 06", 0, 0, 64, 48);
        // What OpenWindow hands the window.
        Window->Keys = Input.get();
        Window->Clock = Timer.get();
        Window->LookCamera = Camera.get();
        Window->Context = OGL.get();
        Wnd = Window->FHandle;
        Window->OnMouseDown = [this](TMouseButton b, TShiftState s, int x, int y) {
            Events.push_back({"down", b, s, x, y});
        };
        Window->OnMouseUp = [this](TMouseButton b, TShiftState s, int x, int y) {
            Events.push_back({"up", b, s, x, y});
        };
        Window->OnMouseMove = [this](TShiftState s, int x, int y) { Events.push_back({"move", s, x, y}); };
        // Asking Input inside the handler shows the order of the two: a press should already read
        // 1 here and a release already 0.
        Window->OnKeyDown = [this](std::uint16_t key) {
            Events.push_back({"keydown", key, Input->IsKeyDown(key)});
        };
        Window->OnKeyUp = [this](std::uint16_t key) {
            Events.push_back({"keyup", key, Input->IsKeyDown(key)});
        };
        SettleWindow(Wnd);
    }
    // The window holds plain pointers to Input, Timer and Camera, so it goes before the engine.
    // Draining in between keeps messages left in this thread's queue from reaching the next test's
    // window.
    void TearDown() override {
        FreeOGL();
        Window.reset();
        Drain();
        Engine.reset();
    }
    // Empties the thread's queue without dispatching anything and returns the messages in the
    // order they were taken. The null window and the 0, 0 range mean no filter, so WM_QUIT is
    // taken too.
    static std::vector<MSG> Drain() {
        std::vector<MSG> taken;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) taken.push_back(msg);
        return taken;
    }
    // Asking uses up the answer, because the whole queue is emptied: a second call finds nothing
    // unless another quit was posted.
    static bool QuitPosted() { return Waiting(WM_QUIT) > 0; }
    // Takes every waiting message and counts those of one kind; the window
    // system may add others (WM_ACTIVATE) at any time.
    static std::size_t Waiting(UINT Kind) {
        std::size_t count = 0;
        for (const MSG& msg : Drain()) count += msg.message == Kind;
        return count;
    }
    // Calls the handler directly, past the queue and WindowProc, so the result is HandleMessage's
    // own.
    LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) {
        return Window->HandleMessage(Wnd, msg, wParam, lParam);
    }
    // Moves the fake clock and lets the timer measure the step. At 1000 ticks a second, Frame(0.5)
    // adds 500 ticks; fractions of a tick are cut off.
    void Frame(double seconds) {
        Ticks += static_cast<std::int64_t>(seconds * 1000);
        Timer->Update();
    }

    // Windows take the keyboard focus when shown, and mouse look warps the pointer.
    TDisplayInputLock Lock;
    std::int64_t Ticks = 0;
    std::unique_ptr<TKx_Engine> Engine;
    // A copy of the handle, still usable when a test moves the window object out of the global.
    HWND Wnd = nullptr;
    std::vector<TEvent> Events;
};

TEST_F(WindowMessages, StartsWithEmptySlotsAndItsRectangle) {
    // The slot stays empty until Run fills it with the built-in default.
    EXPECT_FALSE(Window->OnIdle);
    EXPECT_EQ(Window->FClassName, "TKx_Window");
    EXPECT_EQ(Window->FLeft, 0);
    EXPECT_EQ(Window->FWidth, 64u);
    EXPECT_EQ(Window->FHeight, 48u);
    EXPECT_FALSE(Window->FMouseLook || TKx_WindowInternals::Centering(*Window) || Window->FActive ||
                 Window->Stopped());
}

TEST_F(WindowMessages, SizeStoresUnsignedWordsAndLeavesAnInactiveContextAlone) {
    EXPECT_EQ(Send(WM_SIZE, 0, Words(1023, 0)), 1);
    EXPECT_EQ(Window->FWidth, 1023u);
    EXPECT_EQ(Window->FHeight, 0u);
    EXPECT_EQ(OGL->Width, 0) << "no context yet";
    // Sizes are unsigned words: 0xFFFF is stored as 65535, whereas a mouse coordinate with the
    // same bits would be -1.
    EXPECT_EQ(Send(WM_SIZE, 0, Words(0xFFFF, 0x8000)), 1);
    EXPECT_EQ(Window->FWidth, 65535u);
    EXPECT_EQ(Window->FHeight, 32768u);
    // TearDown calls this again, so freeing has to do nothing when there is no context object.
    FreeOGL();
    EXPECT_EQ(Send(WM_SIZE, 0, Words(10, 20)), 1) << "no context object at all";
}

TEST_F(WindowMessages, ActivateFollowsTheLowWord) {
    EXPECT_EQ(Send(WM_ACTIVATE, WA_ACTIVE, 0), 1);
    EXPECT_TRUE(Window->FActive);
    // The low word is 0 although the whole wParam is not, so testing wParam as one value would
    // wrongly read this as active.
    EXPECT_EQ(Send(WM_ACTIVATE, 0x00010000, 0), 1) << "inactive, minimised";
    EXPECT_FALSE(Window->FActive);
    EXPECT_EQ(Send(WM_ACTIVATE, 2, 0), 1) << "activated by a click";
    EXPECT_TRUE(Window->FActive);
}

TEST_F(WindowMessages, CloseAsksTheLoopToEndAndKeepsTheWindow) {
    // Default processing would destroy the window; the handler only posts WM_QUIT, leaving
    // destruction to whoever owns the object.
    EXPECT_EQ(Send(WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(Exists(Wnd));
    EXPECT_TRUE(QuitPosted());
}

TEST_F(WindowMessages, PositionComesFromTheRecordWhenThereIsOne) {
    // After the two handles come x, y, width, height and flags, so this record says left -20, top
    // 30, 800 wide and 0 high.
    WINDOWPOS pos{Wnd, nullptr, -20, 30, 800, 0, 0};
    EXPECT_EQ(Send(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos)), 1);
    EXPECT_EQ(Window->FLeft, -20);
    EXPECT_EQ(Window->FTop, 30);
    EXPECT_EQ(Window->FWidth, 800u);
    EXPECT_EQ(Window->FHeight, 0u);
    // Without a record the message still counts as handled, and the stored rectangle must stay as
    // it was.
    EXPECT_EQ(Send(WM_WINDOWPOSCHANGED, 0, 0), 1);
    EXPECT_EQ(Window->FLeft, -20);
    EXPECT_EQ(Window->FWidth, 800u);
    const std::vector<MSG> left = Drain();
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const MSG& msg) {
        return msg.message == WM_SIZE || msg.message == WM_MOVE;
    })) << "no default processing, so no WM_SIZE or WM_MOVE";
}

TEST_F(WindowMessages, FirstPressAndEveryReleaseReachInputBeforeTheHandlers) {
    EXPECT_EQ(Send(WM_KEYDOWN, 'W', 1), 0);
    // A press passes only with bits 30 and 31 both clear. Without this filter, auto-repeat would
    // call OnKeyDown over and over while a key is held.
    EXPECT_EQ(Send(WM_KEYDOWN, 'W', Repeat | 1), 0);
    EXPECT_EQ(Send(WM_KEYDOWN, 'W', Repeat | 1), 0);
    EXPECT_EQ(Send(WM_KEYDOWN, 'W', Release | 1), 0) << "bit 31 alone also filters";
    EXPECT_TRUE(Input->IsKeyDown('W'));
    EXPECT_EQ(Send(WM_KEYUP, 'W', Repeat | Release | 1), 0);
    EXPECT_FALSE(Input->IsKeyDown('W'));
    EXPECT_EQ(Send(WM_KEYUP, 'Q', Repeat | Release | 1), 0) << "a release without a press";
    // The low word of 0x7FFFFFFF is 65535, the highest key a 16-bit code can name, so Input has to
    // have room for it.
    EXPECT_EQ(Send(WM_KEYDOWN, 0x7FFF0000 | 0xFFFF, 1), 0) << "only the low word is the key";
    EXPECT_TRUE(Input->IsKeyDown(65535));
    // Seven messages leave four events: the two repeats and the press with bit 31 set are dropped,
    // while the release of Q passes without an earlier press.
    std::vector<TEvent> expected = {
        {"keydown", 'W', 1}, {"keyup", 'W', 0}, {"keyup", 'Q', 0}, {"keydown", 65535, 1}};
    EXPECT_EQ(Events, expected);
}

// Keys pressed with Alt, and F10, arrive as WM_SYSKEY messages, which change neither Input nor the
// event list. The one event at the end is the plain press of S.
TEST_F(WindowMessages, SystemKeysAreNeverRecorded) {
    Send(WM_KEYDOWN, 'S', 1);
    EXPECT_EQ(Send(WM_SYSKEYUP, 'S', AltHeld | Repeat | Release | 1), 0);
    EXPECT_TRUE(Input->IsKeyDown('S')) << "released while Alt is held: stays down";
    EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_MENU, AltHeld | 1), 0);
    EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_F10, 1), 0);
    EXPECT_EQ(Send(WM_SYSKEYDOWN, 'X', AltHeld | 1), 0);
    EXPECT_FALSE(Input->IsKeyDown(VK_MENU) || Input->IsKeyDown(VK_F10) || Input->IsKeyDown('X'));
    EXPECT_EQ(Events.size(), 1u);
    EXPECT_FALSE(QuitPosted());
}

// Default processing turns Alt+F4 into WM_CLOSE. QuitPosted takes messages without dispatching
// them, so that WM_CLOSE must already have gone through WindowProc to the handler within this
// Send.
TEST_F(WindowMessages, AltF4ClosesThroughTheWindowProcedure) {
    EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_F4, AltHeld | 1), 0);
    EXPECT_TRUE(QuitPosted());
    EXPECT_TRUE(Exists(Wnd));
}

// One mouse message and the event it should cause. Messages that must cause none leave Expected
// empty.
struct TMouseCase {
    const char* Name;
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    TEvent Expected;  // empty Kind: no event
};

// Shift comes from wParam's low word and the position from lParam's two words, read as signed. In
// "upper words ignored" the low 32 bits of lParam are 5, giving x 5 and y 0. The middle button
// shows up as a shift flag of a move, but its own press causes no event.
const TMouseCase MouseCases[] = {
    {"left press", WM_LBUTTONDOWN, MK_LBUTTON, Words(10, 20), {"down", mbLeft, ssLeft, 10, 20}},
    {"left release", WM_LBUTTONUP, 0, Words(11, 21), {"up", mbLeft, 0, 11, 21}},
    {"right press", WM_RBUTTONDOWN, MK_RBUTTON, Words(1, 2), {"down", mbRight, ssRight, 1, 2}},
    {"right release with Shift", WM_RBUTTONUP, MK_SHIFT, Words(3, 4), {"up", mbRight, ssShift, 3, 4}},
    {"move with Ctrl and middle",
     WM_MOUSEMOVE,
     MK_CONTROL | MK_MBUTTON,
     Words(5, 6),
     {"move", ssCtrl | ssMiddle, 5, 6}},
    {"all flags",
     WM_MOUSEMOVE,
     MK_SHIFT | MK_CONTROL | MK_LBUTTON | MK_RBUTTON | MK_MBUTTON,
     Words(0, 0),
     {"move", ssShift | ssCtrl | ssLeft | ssRight | ssMiddle, 0, 0}},
    {"left of and above the window",
     WM_LBUTTONDOWN,
     MK_LBUTTON,
     Words(-3, -32768),
     {"down", mbLeft, ssLeft, -3, -32768}},
    {"upper words ignored",
     WM_MOUSEMOVE,
     0xABCD0000,
     static_cast<LPARAM>(0x7FFF00000005LL),
     {"move", 0, 5, 0}},
    {"middle press", WM_MBUTTONDOWN, MK_MBUTTON, Words(1, 1), {}},
    {"wheel", WM_MOUSEWHEEL, 120 << 16, Words(1, 1), {}},
};

TEST_F(WindowMessages, MouseMessagesBecomeEventsWithShiftAndSignedCoordinates) {
    for (const TMouseCase& c : MouseCases) {
        SCOPED_TRACE(c.Name);
        // All cases share one fixture, so each must start with an empty list for the count of 1 to
        // hold.
        Events.clear();
        EXPECT_EQ(Send(c.Message, c.WParam, c.LParam), 0);
        if (c.Expected.Kind.empty()) {
            EXPECT_TRUE(Events.empty());
        } else {
            ASSERT_EQ(Events.size(), 1u);
            EXPECT_EQ(Events[0], c.Expected);
        }
    }
}

TEST_F(WindowMessages, MovementIsIgnoredWhileCentring) {
    // Warping the pointer to the centre produces a mouse move of its own. The flag marks that
    // time, so such a move is not taken for one made by the user.
    TKx_WindowInternals::Centering(*Window) = true;
    EXPECT_EQ(Send(WM_MOUSEMOVE, 0, Words(5, 5)), 0);
    EXPECT_TRUE(Events.empty());
}

TEST_F(WindowMessages, MouseLookTurnsByTheOffsetFromTheCentre) {
    // The centre is found by integer division: 1023 / 2 is 511 and 0 / 2 is 0. An odd width and a
    // zero height show the rounding and the smallest case.
    Send(WM_SIZE, 0, Words(1023, 0));  // centre column 511, centre row 0
    Window->SetMouseLook(true);
    // Half a second makes dt * 4 equal to 2, so each pixel from the centre counts double in the
    // expected angles below.
    Frame(0.5);
    // Drops anything recorded while mouse look was being switched on, so the counts below cover
    // only the moves sent here.
    Events.clear();

    Send(WM_MOUSEMOVE, 0, Words(511, 0));
    EXPECT_EQ(Camera->Yaw, 0);
    EXPECT_EQ(Camera->Pitch, 0);
    EXPECT_EQ(Events.size(), 1u) << "the handler still hears of it";

    // Puts the real pointer away from the centre first, so finding it at 511, 0 afterwards proves
    // that the handler moved it.
    SetCursorPos(7, 7);
    Send(WM_MOUSEMOVE, 0, Words(521, 3));  // 10 right, 3 down: dt * 4 * offset
    // 10 pixels times 2 gives 20, and 20 * 45 / 6.2831855 is about 143.2 degrees. The 3 pixels
    // down give about 43, well inside the pitch limit of 90.
    EXPECT_NEAR(Camera->Yaw, 20 * 45 / 6.2831855, 1e-3);
    EXPECT_NEAR(Camera->Pitch, 6 * 45 / 6.2831855, 1e-3);
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[1], (TEvent{"move", 0, 521, 3}));
    // If the output cannot be parsed, the -1 values remain and the checks fail.
    int x = -1, y = -1;
    std::sscanf(Capture("xdotool getmouselocation").c_str(), "x:%d y:%d", &x, &y);
    EXPECT_EQ(x, 511) << "back at the centre";
    EXPECT_EQ(y, 0);

    Window->SetMouseLook(false);
    const float yaw = Camera->Yaw;
    // 389 pixels right of the centre with the same frame time: the yaw would change clearly if
    // mouse look were still on.
    Send(WM_MOUSEMOVE, 0, Words(900, 3));
    EXPECT_EQ(Camera->Yaw, yaw);
}

TEST_F(WindowMessages, OtherMessagesGetDefaultProcessing) {
    EXPECT_EQ(Send(WM_NULL, 1, 2), 0);
    EXPECT_EQ(Send(WM_CHAR, 'a', 1), 0);
    EXPECT_EQ(Send(WM_MOVE, 0, Words(5, 5)), 0);
    EXPECT_TRUE(Events.empty());
    EXPECT_TRUE(Exists(Wnd));
}

TEST_F(WindowMessages, WithoutWindowTheProcedureGivesDefaultProcessingOnly) {
    // Moving the object out leaves the global Window null, the state WindowProc has to cope with
    // when messages arrive while no window object is installed.
    std::unique_ptr<TKx_Window> detached = std::move(Window);
    const std::uint32_t width = detached->FWidth;
    // The handler answers WM_SIZE with 1, so the 0 here shows that the message went to default
    // processing instead.
    EXPECT_EQ(WindowProc(Wnd, WM_SIZE, 0, Words(300, 200)), 0);
    EXPECT_EQ(WindowProc(Wnd, WM_KEYDOWN, 'A', 1), 0);
    EXPECT_EQ(detached->FWidth, width);
    EXPECT_FALSE(Input->IsKeyDown('A'));
    EXPECT_EQ(WindowProc(Wnd, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(Exists(Wnd)) << "the default for WM_CLOSE destroys the window";
    EXPECT_FALSE(QuitPosted());
    detached.reset();  // its window is gone already: nothing breaks
}

TEST_F(WindowMessages, RunDrainsWaitingMessagesBeforeEachIdleTurn) {
    int idle = 0;
    // Expected course: B is waiting and handled first, then the empty queue gives idle turn 1.
    // That turn queues the press and release of A, and both are handled before turn 2, which stops
    // the loop.
    Window->OnIdle = [&] {
        Events.push_back({"idle", ++idle});
        if (idle == 1) {
            PushKey(Wnd, SDL_KEYDOWN, SDLK_a);
            PushKey(Wnd, SDL_KEYUP, SDLK_a);
        }
        if (idle == 2) Window->Stop();
    };
    PushKey(Wnd, SDL_KEYDOWN, SDLK_b);
    Window->Run();
    std::vector<TEvent> expected = {
        {"keydown", 'B', 1}, {"idle", 1}, {"keydown", 'A', 1}, {"keyup", 'A', 0}, {"idle", 2}};
    EXPECT_EQ(Events, expected);
}

// Run has to look at the stop flag after each message, not just when the queue is empty. Otherwise
// B and C would be handled too and an idle turn might follow.
TEST_F(WindowMessages, StopInsideAHandlerLeavesLaterMessagesQueued) {
    int idle = 0;
    Window->OnIdle = [&] { ++idle; };
    Window->OnKeyUp = [&](std::uint16_t key) {
        Events.push_back({"keyup", key});
        if (key == VK_ESCAPE) Window->Stop();
    };
    for (SDL_Keycode key : {SDLK_a, SDLK_ESCAPE, SDLK_b, SDLK_c}) PushKey(Wnd, SDL_KEYUP, key);
    Window->Run();
    std::vector<TEvent> expected = {{"keyup", 'A'}, {"keyup", VK_ESCAPE}};
    EXPECT_EQ(Events, expected);
    EXPECT_EQ(idle, 0);
    // Which keys remain, and in what order, matters here, so the drained messages are filtered by
    // hand instead of being counted with Waiting.
    std::vector<WPARAM> left;
    for (const MSG& msg : Drain())
        if (msg.message == WM_KEYUP) left.push_back(msg.wParam);
    EXPECT_EQ(left, (std::vector<WPARAM>{'B', 'C'}));
}

TEST_F(WindowMessages, QuitEndsRunAndTheIdleDefaultStaysInstalled) {
    // The quit is queued ahead of the key. Run returns on taking it, so the press is never
    // dispatched and stays for the count below.
    PostQuitMessage(0);
    PushKey(Wnd, SDL_KEYDOWN, SDLK_a);
    Window->Run();  // no idle handler: the built-in default, which needs no context here
    EXPECT_TRUE(Window->OnIdle);
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(Waiting(WM_KEYDOWN), 1u) << "the key press after WM_QUIT";
    Window->OnIdle();  // no ready context: nothing happens
}

// Random messages must never crash the handler. WM_WINDOWPOSCHANGED's lParam
// is a pointer by contract (a random number there is a wild pointer on
// Windows too), so it gets either no record or a record of random values.
TEST_F(WindowMessages, RandomMessagesDoNotCrash) {
    const UINT rows[] = {WM_SIZE,      WM_ACTIVATE,   WM_CLOSE,       WM_WINDOWPOSCHANGED, WM_KEYDOWN,
                         WM_KEYUP,     WM_MOUSEMOVE,  WM_LBUTTONDOWN, WM_LBUTTONUP,        WM_RBUTTONDOWN,
                         WM_RBUTTONUP, WM_SYSKEYDOWN, WM_SYSKEYUP,    WM_MOUSEWHEEL,       WM_NULL};
    // The fixed seed makes a failing sequence repeat on the next run.
    std::mt19937_64 random(20240606);
    Window->SetMouseLook(true);
    Frame(0.016);
    WINDOWPOS pos{};
    for (int i = 0; i < 20000; ++i) {
        // Three times in four a message from the list, otherwise any number below 0x400, the range
        // of system messages. That second pick can also hit a listed message, so the checks below
        // look at msg and not at where it came from.
        UINT msg = random() % 4 ? rows[random() % std::size(rows)] : UINT(random() % 0x400);
        // One time in three wParam is an edge value, 0 or 0xFFFF; otherwise all its bits are
        // random.
        WPARAM wParam = random() % 3 ? WPARAM(random()) : WPARAM(random() % 2 ? 0xFFFF : 0);
        LPARAM lParam = static_cast<LPARAM>(random());
        if (msg == WM_WINDOWPOSCHANGED) {
            // Braced lists are evaluated left to right, so the seed gives the same fields with
            // every compiler. The record is declared outside the loop and lives past the Send that
            // reads it.
            pos = WINDOWPOS{Wnd,           nullptr,       int(random()), int(random()),
                            int(random()), int(random()), UINT(random())};
            lParam = random() % 2 ? reinterpret_cast<LPARAM>(&pos) : 0;
        }
        if (msg == WM_CLOSE || msg == WM_SYSKEYDOWN) Drain();  // keep the queue short
        Send(msg, wParam, lParam);
        ASSERT_TRUE(Exists(Wnd)) << "message " << msg;
    }
    // Random moves with mouse look on push the pitch far both ways; it has to stay clamped.
    EXPECT_GE(Camera->Pitch, -90);
    EXPECT_LE(Camera->Pitch, 90);
    Send(WM_KEYDOWN, 0xFFFF, 1);
    EXPECT_TRUE(Input->IsKeyDown(65535));
}

// The attempts build on each other: the refused window uses the real class name, so constructing
// the first good window succeeds only if the failed constructor unregistered its class again.
TEST(WindowConstruction, FailuresThrowTheirTextsAndLeaveNothingRegistered) {
    TDisplayInputLock lock;
    WNDCLASSA noName{};
    noName.lpfnWndProc = DefWindowProcA;
    try {
        TKx_Window window(noName, "x", 0, 0, 10, 10);
        FAIL() << "constructed without a class name";
    } catch (const EKxError& error) {
        EXPECT_STREQ(error.what(), "TKx_Window.Create: lpszClassName is nil");
    }

    WNDCLASSA refusing{};
    // Answering WM_CREATE with -1 makes window creation fail after the class has been registered,
    // which reaches the constructor's later error path.
    refusing.lpfnWndProc = [](HWND wnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        return msg == WM_CREATE ? -1 : DefWindowProcA(wnd, msg, w, l);
    };
    refusing.lpszClassName = "TKx_Window";
    try {
        TKx_Window window(refusing, "x", 0, 0, 10, 10);
        FAIL() << "constructed without a window";
    } catch (const EKxError& error) {
        EXPECT_STREQ(error.what(), "TKx_Window.Create: FHandle = 0");
    }

    TKx_Window first(WindowProc, "first", 0, 0, 10, 10);
    ASSERT_NE(first.FHandle, nullptr) << "the failed attempt left its class registered";
    try {
        // The class name is taken while the first window lives, so registration fails. The cleanup
        // must not remove the class or window that belong to the first.
        TKx_Window second(WindowProc, "second", 0, 0, 10, 10);
        FAIL() << "a second window of the class";
    } catch (const EKxError& error) {
        EXPECT_STREQ(error.what(), "TKx_Window.Create: RegisterClass(WndClass) = 0");
    }
    EXPECT_TRUE(Exists(first.FHandle)) << "the first window is untouched";
}

// The demo's window: full screen with its context, as the scenario opens it.
class RealWindow : public GlobalsTest {
protected:
    // The OGL object is created before OpenWindow, which passes it to the window and sets up its
    // context. If an assertion here fails, the test body is skipped but TearDown still runs.
    void SetUp() override {
        alarm(300);  // a loop that never ends fails the test instead of hanging it
        CreateOGL(0.1, 4000, 45);
        const PIXELFORMATDESCRIPTOR pfd = UsualPixelFormat();
        Width = GetSystemMetrics(SM_CXSCREEN);
        Height = GetSystemMetrics(SM_CYSCREEN);
        ASSERT_GT(Width, 0) << "no display";
        OpenWindow(" Tolvern 06", 0, 0, Width, Height, pfd);
        ASSERT_TRUE(OGLReady());
    }
    // The context is released while its window still exists. Cancelling the alarm last keeps the
    // cleanup under the time limit and gives the next test its own 300 seconds.
    void TearDown() override {
        FreeOGL();
        Window.reset();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        alarm(0);
    }
    // Points at the window's centre and gives it the keyboard focus, which a
    // window shown meanwhile (another test's) may have taken.
    void Type(const std::string& actions) {
        // The pointer goes to the centre first because the X window id is read from whatever lies
        // under it. An empty action string just points and focuses. A failed assertion leaves only
        // this function, so the calling test goes on.
        SetForegroundWindow(Window->FHandle);
        const std::string centre = std::to_string(Width / 2) + " " + std::to_string(Height / 2);
        ASSERT_EQ(std::system(("xdotool mousemove " + centre).c_str()), 0);
        const std::string id = UnderPointer();
        // Focusing, pointing and typing share one command, and --sync waits for the focus, so the
        // keys cannot be sent before the window has it.
        const std::string command =
            "xdotool windowfocus --sync " + id + " mousemove " + centre + " " + actions;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static std::string UnderPointer() {
        // The output ends in "window:" and the id; sed cuts everything up to there and the next
        // line drops the newline.
        std::string id = Capture("xdotool getmouselocation | sed 's/.*window://'");
        return id.substr(0, id.find('\n'));
    }

    TDisplayInputLock Lock;
    TKx_Engine Engine;
    int Width = 0, Height = 0;
    // Members, not locals of the test using them, because the clock that counts with them stays
    // installed after the test body returns.
    std::int64_t FakeTicks = 0;
    int FakeFrames = 0;
};

TEST_F(RealWindow, BorderlessOverTheWholeScreenWithItsCaption) {
    Type("");
    const std::string id = UnderPointer();
    // The caption keeps its leading space; the newline is the tool's own.
    EXPECT_EQ(Capture("xdotool getwindowname " + id), " Tolvern 06\n");
    std::string info = Capture("xwininfo -id " + id);
    EXPECT_NE(info.find("Absolute upper-left X:  0\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  0\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: " + std::to_string(Width) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: " + std::to_string(Height) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Border width: 0\n"), std::string::npos) << info;
    // No decorations: Motif hints without any, or (when the server has no Motif atom) a
    // transient window, which window managers do not decorate either.
    std::string hints = Capture("xprop -id " + id + " _MOTIF_WM_HINTS WM_TRANSIENT_FOR");
    // The first number says that the decorations field is valid, and the third, 0, asks for none.
    EXPECT_TRUE(hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0") != std::string::npos ||
                hints.find("WM_TRANSIENT_FOR(WINDOW)") != std::string::npos)
        << hints;
}

// What the screen shows, top row first.
std::vector<std::array<unsigned char, 3>> Screenshot(int Width, int Height) {
    // Three bytes a pixel without padding, so the raw RGB stream can be read straight into the
    // array.
    std::vector<std::array<unsigned char, 3>> pixels(static_cast<std::size_t>(Width) * Height);
    FILE* shot = popen("import -silent -window root -depth 8 rgb:-", "r");
    if (!shot) return {};
    const std::size_t read = fread(pixels.data(), 3, pixels.size(), shot);
    pclose(shot);
    // A short read means that the tool failed or the picture is smaller than expected; the caller
    // gets an empty list instead of half a picture.
    if (read != pixels.size()) return {};
    return pixels;
}

TEST_F(RealWindow, WithoutAnIdleHandlerTheTestSceneTurns) {
    // Every frame lasts 1/60 s on a clock that only the frames move, so the
    // scene turns by the frames drawn, however busy the machine; 30 frames in all.
    LARGE_INTEGER second;
    QueryPerformanceFrequency(&second);
    const std::int64_t perFrame = second.QuadPart / 60;
    SetPerformanceClock({[this, perFrame] {
                             FakeTicks += perFrame;
                             // Reading 1 is the Timer->Update below and readings 2 to 31 belong to
                             // 30 frames, so the count holds only while a frame reads the clock
                             // once. Stopping at the 31st leaves 30 steps of one degree.
                             if (++FakeFrames == 31) Window->Stop();
                             return FakeTicks;
                         },
                         [second] { return second.QuadPart; }});
    Timer->Update();
    OGL->TestAngle = 0;
    Window->Run();
    EXPECT_NEAR(OGL->TestAngle, 30, 0.01) << "one degree a frame";

    const std::array<unsigned char, 3> clear = {155, 147, 206};
    int coloured = 0;
    // The server shows the last swap once it has taken it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        const auto pixels = Screenshot(Width, Height);
        ASSERT_FALSE(pixels.empty()) << "no screenshot";
        EXPECT_EQ(pixels[5], clear) << "the corner shows the clear colour";
        coloured = 0;
        // A square of 120 by 120 pixels, 14400 in all, of which more than 1000 must differ from
        // the clear colour.
        for (int y = Height / 2 - 60; y < Height / 2 + 60; ++y)
            for (int x = Width / 2 - 60; x < Width / 2 + 60; ++x)
                coloured += pixels[static_cast<std::size_t>(y) * Width + x] != clear;
    } while (coloured <= 1000 && std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(coloured, 1000) << "the triangles cover the centre";
}

TEST_F(RealWindow, TypedKeysAndClicksReachInputAndTheHandlers) {
    std::vector<TEvent> events;
    // An empty handler keeps Run from installing the default that draws the test scene. Each
    // awaited event stops the loop itself.
    Window->OnIdle = [] {};
    Window->OnKeyDown = [&](std::uint16_t key) {
        events.push_back({"keydown", key});
        if (key == 'W') Window->Stop();
    };
    Window->OnKeyUp = [&](std::uint16_t key) {
        events.push_back({"keyup", key});
        if (key == 'W') Window->Stop();
    };
    Window->OnMouseUp = [&](TMouseButton b, TShiftState s, int x, int y) {
        events.push_back({"up", b, s, x, y});
        Window->Stop();
    };
    Type("keydown w");
    Window->Run();
    EXPECT_TRUE(Input->IsKeyDown('W'));
    Window->Resume();  // the handler stopped the loop; this test runs it again
    Type("keyup w");
    Window->Run();
    EXPECT_FALSE(Input->IsKeyDown('W'));
    Window->Resume();
    // Alt arrives as a system key and leaves no key event, yet it appears in the click's shift
    // state. OnMouseDown is left empty, so the press of button 3, the right one, passes
    // unrecorded.
    Type("keydown alt click 3 keyup alt");
    Window->Run();
    std::vector<TEvent> expected = {
        {"keydown", 'W'}, {"keyup", 'W'}, {"up", mbRight, ssAlt, Width / 2, Height / 2}};
    EXPECT_EQ(events, expected);
}

TEST_F(RealWindow, CloseRequestEndsRunAndKeepsTheWindow) {
    int idle = 0;
    // This handler never stops the loop, so Run can return only through the quit that Alt+F4 leads
    // to.
    Window->OnIdle = [&] { ++idle; };
    Type("key alt+F4");
    Window->Run();
    EXPECT_TRUE(Exists(Window->FHandle));
    EXPECT_FALSE(Input->IsKeyDown(VK_F4)) << "a system key";
}

TEST_F(RealWindow, SecondOpenWindowFailsAndKeepsTheFirst) {
    HWND first = Window->FHandle;
    const PIXELFORMATDESCRIPTOR pfd = UsualPixelFormat();
    try {
        OpenWindow(" Tolvern 06", 0, 0, 100, 100, pfd);
        FAIL() << "opened a second window";
    } catch (const EKxError& error) {
        EXPECT_STREQ(error.what(), "TKx_Window.Create: RegisterClass(WndClass) = 0");
    }
    // The global must still hold the first window after the throw, so OpenWindow may not replace
    // it before construction has succeeded.
    EXPECT_EQ(Window->FHandle, first);
    EXPECT_TRUE(OGLReady());
}

TEST_F(RealWindow, SizeMessagesResizeTheReadyContext) {
    EXPECT_EQ(WindowProc(Window->FHandle, WM_SIZE, 0, Words(800, 0)), 1);
    // The window keeps the 0 it was told, while the context raises it to 1, since the aspect ratio
    // divides by the height.
    EXPECT_EQ(Window->FHeight, 0u);
    EXPECT_EQ(OGL->Width, 800);
    EXPECT_EQ(OGL->Height, 1) << "the context never stores a height of 0";
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 1);
}

// Runs the loop until Condition holds (checked between messages, on idle turns),
// for a minute at most.
bool RunUntil(const std::function<bool()>& Condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A loop stopped earlier would return at once, so the stop flag is cleared before each run.
    Window->Resume();
    Window->OnIdle = [&] {
        if (Condition() || std::chrono::steady_clock::now() > deadline) Window->Stop();
        // The short sleep keeps the waiting loop from using a whole processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    Window->Run();
    // Asked once more after the loop, so running out of time gives false.
    return Condition();
}

// A window of another program: xmessage's.
class TForeignWindow {
public:
    // The child becomes xmessage, and _exit is reached only if that fails; it skips the exit
    // handlers copied from the test process. The parent waits in the search until the window is
    // visible and keeps the first id found.
    TForeignWindow() {
        Pid = fork();
        if (Pid == 0) {
            execlp("xmessage", "xmessage", "-geometry", "100x50+0+0", "another program", nullptr);
            _exit(127);
        }
        const std::string found = Capture("xdotool search --sync --onlyvisible --classname xmessage");
        Id = found.substr(0, found.find('\n'));
    }
    // Waiting for the process leaves no zombie and keeps the next case's search from meeting a
    // program still running.
    ~TForeignWindow() {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
    }
    TForeignWindow(const TForeignWindow&) = delete;
    TForeignWindow& operator=(const TForeignWindow&) = delete;

    pid_t Pid;
    std::string Id;
};

// One course of typing, written as xdotool actions, with the full list of key events it should
// leave and the keys Input must still hold at the end.
struct TFocusCase {
    const char* Name;
    std::string Before;  // typed into the demo's window
    std::string Away;    // typed while another window has the focus
    std::string After;   // typed into the demo's window once it has the focus again
    std::vector<TEvent> Expected;
    std::vector<std::uint16_t> StillDown;
};

// SDL releases every held key when its window loses the focus; those keys
// were not released in the window, so they reach neither Input nor OnKeyUp.
TEST_F(RealWindow, KeysHeldWhileTheFocusGoesElsewhereAreNotReleased) {
    const TFocusCase cases[] = {
        {"Escape released elsewhere",
         "keydown Escape",
         "keyup Escape",
         "",
         {{"keydown", VK_ESCAPE}},
         {VK_ESCAPE}},
        {"W and A released elsewhere",
         "keydown w keydown a",
         "keyup w keyup a",
         "",
         {{"keydown", 'W'}, {"keydown", 'A'}},
         {'W', 'A'}},
        {"Q released elsewhere, typed again back home",
         "keydown q",
         "keyup q",
         "key q",
         {{"keydown", 'Q'}, {"keydown", 'Q'}, {"keyup", 'Q'}},
         {}},
        {"Q typed just before the focus goes", "key q", "", "", {{"keydown", 'Q'}, {"keyup", 'Q'}}, {}},
    };
    for (const TFocusCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Keys left down by the previous case would spoil this one, so Input is replaced. The
        // window keeps a plain pointer and has to be given the new object.
        Input = std::make_unique<TKx_Input>();
        Window->Keys = Input.get();
        std::vector<TEvent> events;
        // Z marks the end: keys arrive in the order they were typed.
        bool marked = false;
        Window->OnKeyDown = [&](std::uint16_t key) {
            if (key != 'Z') events.push_back({"keydown", key});
        };
        Window->OnKeyUp = [&](std::uint16_t key) {
            if (key == 'Z')
                marked = true;
            else
                events.push_back({"keyup", key});
        };
        Type(c.Before);
        // A whole "key q" causes two events. A "keydown" case waits for its first event only; a
        // second key, as in "keydown w keydown a", may come in later, still in order.
        ASSERT_TRUE(RunUntil([&] { return events.size() >= (c.Before.find("key ") == 0 ? 2u : 1u); }));

        TForeignWindow other;
        ASSERT_FALSE(other.Id.empty());
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + other.Id).c_str()), 0);
        // The releases SDL makes up come just before the loss of focus.
        ASSERT_TRUE(RunUntil([] { return !Window->FActive; })) << "the focus never left";
        if (!c.Away.empty()) {
            ASSERT_EQ(std::system(("xdotool " + c.Away).c_str()), 0);
        }

        Type(c.After);
        // The count alone could already be reached before the focus returns, so the active flag is
        // awaited as well.
        ASSERT_TRUE(RunUntil([&] { return Window->FActive && events.size() >= c.Expected.size(); }));
        // An unwanted release would arrive before this marker, so once Z is seen the list is
        // complete and can be compared exactly.
        Type("key z");
        ASSERT_TRUE(RunUntil([&] { return marked; })) << "everything typed before the marker has arrived";
        EXPECT_EQ(events, c.Expected);
        for (std::uint16_t key : c.StillDown) EXPECT_TRUE(Input->IsKeyDown(key)) << key;
    }
}

// A size change made from outside (a window manager, a display change) reaches
// the context before the next frame, down to a single pixel.
TEST_F(RealWindow, SizeChangesFromOutsideReachTheContext) {
    Type("");
    const std::string id = UnderPointer();
    // Covers a wide, a smallest and a tall size, then goes back to the full screen. The id was
    // read beforehand because a 1 by 1 window no longer lies under the pointer.
    for (const auto& [w, h] : {std::pair{640, 360}, {1, 1}, {333, 777}, {Width, Height}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        ASSERT_EQ(std::system(
                      ("xdotool windowsize --sync " + id + " " + std::to_string(w) + " " + std::to_string(h))
                          .c_str()),
                  0);
        EXPECT_TRUE(RunUntil([&] { return OGL->Width == w && OGL->Height == h; }))
            << OGL->Width << " x " << OGL->Height;
        EXPECT_EQ(Window->FWidth, std::uint32_t(w));
        EXPECT_EQ(Window->FHeight, std::uint32_t(h));
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, w, h}));
        // 45, 0.1 and 4000 are the values SetUp gave CreateOGL; only the aspect ratio follows the
        // size, for example 640 / 360, about 1.78.
        EXPECT_EQ(OGL->ProjMatrix, PerspectiveMatrix(45, float(double(w) / h), 0.1f, 4000));
    }
}

}  // namespace
