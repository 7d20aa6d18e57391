// The message queue over SDL: events pushed into SDL come out as window
// messages, in order; DefWindowProcA's defaults; cursor and screen services.
// Needs a display (run under xvfb-run).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/Win32_Internal.h"
#include "platform/win32/Windows.h"
#include "tests/display_input_lock.h"
#include "tests/pushed_keys.h"
#include "tests/settled_window.h"

namespace {

// One message as the window procedure received it.
struct TRecorded {
    HWND Wnd;
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    WINDOWPOS Pos;  // copied while dispatched, for WM_WINDOWPOSCHANGED
};

// Global because a window procedure is a plain function with no fixture to write to; SetUp empties
// it for each test.
std::vector<TRecorded> Recorded;

// Records before the default processing runs, so a message that DefWindowProcA sends in turn, such
// as WM_SIZE, lands after the one that caused it.
LRESULT RecordingProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TRecorded entry{wnd, msg, wParam, lParam, {}};
    if (msg == WM_WINDOWPOSCHANGED && lParam) entry.Pos = *reinterpret_cast<const WINDOWPOS*>(lParam);
    Recorded.push_back(entry);
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// The KF_ constants describe the high word of lParam, and KeyFlag moves them to their place in the
// whole value.
constexpr LPARAM AltDown = KeyFlag(KF_ALTDOWN);
constexpr LPARAM WasDown = KeyFlag(KF_REPEAT);
constexpr LPARAM Up = KeyFlag(KF_UP);
static_assert(AltDown == LPARAM(1) << 29 && WasDown == LPARAM(1) << 30 && Up == LPARAM(1) << 31,
              "bits 29, 30 and 31 of lParam, as Windows sets them");

// Gives each test a visible window of its own whose procedure records what it gets. Tests push SDL
// events, then either take the resulting messages off the queue or dispatch them and look at
// Recorded.
class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Win32EnsureVideo()) << "no display";
        WNDCLASSA cls{};
        cls.lpfnWndProc = RecordingProc;
        cls.lpszClassName = "MessageQueueTest";
        ASSERT_NE(RegisterClassA(&cls), 0);
        Wnd = CreateWindowExA(0, "MessageQueueTest", "queue", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(Wnd, nullptr);
        // SDL events name their window by this id, not by the HWND.
        SdlId = SDL_GetWindowID(Win32FindWindow(Wnd)->Sdl);
        SettleWindow(Wnd);
        // Clearing comes last, since creating and showing the window may already have recorded
        // messages that would upset the tests' counts.
        Recorded.clear();
    }
    void TearDown() override {
        DestroyWindow(Wnd);  // unless a test destroyed it
        UnregisterClassA("MessageQueueTest", GetModuleHandleA(nullptr));
        // The queue outlives the window, so leftovers would turn up in the next test.
        Drain();
    }
    // Removes messages without dispatching them; the result tells whether there were any.
    static bool Drain() {
        MSG msg;
        bool any = false;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) any = true;
        return any;
    }
    // Every waiting message of the given kinds, in order; others are dropped.
    static std::vector<MSG> Take(std::vector<UINT> kinds) {
        std::vector<MSG> taken;
        MSG msg;
        // Nothing is dispatched here, so a taken WM_CLOSE does not close the window and Recorded
        // gains nothing from the messages taken.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            for (UINT kind : kinds)
                if (msg.message == kind) taken.push_back(msg);
        return taken;
    }
    void PushWindowEvent(Uint8 kind, Sint32 data1 = 0, Sint32 data2 = 0) {
        SDL_Event event{};
        event.window.type = SDL_WINDOWEVENT;
        event.window.windowID = SdlId;
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        // SDL_PushEvent returns 1 only if the event was queued, not filtered out. A failed ASSERT
        // leaves just this helper; the test itself goes on.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // Held for the whole test: its window covers the point where the typing test types.
    TDisplayInputLock Lock;
    HWND Wnd = nullptr;
    Uint32 SdlId = 0;
};

// Taking only these keeps activation or position messages from disturbing the counts in the key
// tests.
const std::vector<UINT> KeyMessages = {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP};

// One row: the SDL key event to push, then the message, key code and flags it must turn into.
struct TKeyCase {
    const char* Name;
    Uint32 Type;
    SDL_Keycode Sym;
    Uint16 Mod;
    Uint8 Repeat;
    UINT Message;
    WPARAM Vk;
    LPARAM Flags;  // bits 29..31 of lParam
};

// Rules the rows pin down: letters give the capital's code whatever Shift or Caps Lock say; left
// and right modifiers share one code; a release carries both WasDown and Up. Alt makes a key a
// system key, and so does F10 by itself, but without the AltDown flag. When Alt itself is released
// its modifier is already gone, so the message is WM_SYSKEYUP with AltDown clear.
const TKeyCase KeyCases[] = {
    {"letter", SDL_KEYDOWN, SDLK_a, KMOD_NONE, 0, WM_KEYDOWN, 'A', 0},
    {"letter with Shift", SDL_KEYDOWN, SDLK_q, KMOD_LSHIFT, 0, WM_KEYDOWN, 'Q', 0},
    {"letter with Caps Lock", SDL_KEYDOWN, SDLK_z, KMOD_CAPS, 0, WM_KEYDOWN, 'Z', 0},
    {"letter released", SDL_KEYUP, SDLK_w, KMOD_NONE, 0, WM_KEYUP, 'W', WasDown | Up},
    {"auto-repeat", SDL_KEYDOWN, SDLK_d, KMOD_NONE, 1, WM_KEYDOWN, 'D', WasDown},
    {"digit 0", SDL_KEYDOWN, SDLK_0, KMOD_NONE, 0, WM_KEYDOWN, 48, 0},
    {"digit 1", SDL_KEYDOWN, SDLK_1, KMOD_NONE, 0, WM_KEYDOWN, 49, 0},
    {"digit 9", SDL_KEYUP, SDLK_9, KMOD_NONE, 0, WM_KEYUP, 57, WasDown | Up},
    {"keypad 0", SDL_KEYDOWN, SDLK_KP_0, KMOD_NONE, 0, WM_KEYDOWN, VK_NUMPAD0, 0},
    {"keypad 1", SDL_KEYDOWN, SDLK_KP_1, KMOD_NONE, 0, WM_KEYDOWN, VK_NUMPAD0 + 1, 0},
    {"keypad 9", SDL_KEYDOWN, SDLK_KP_9, KMOD_NUM, 0, WM_KEYDOWN, VK_NUMPAD0 + 9, 0},
    {"keypad enter", SDL_KEYDOWN, SDLK_KP_ENTER, KMOD_NONE, 0, WM_KEYDOWN, VK_RETURN, 0},
    {"escape", SDL_KEYDOWN, SDLK_ESCAPE, KMOD_NONE, 0, WM_KEYDOWN, 27, 0},
    {"escape released", SDL_KEYUP, SDLK_ESCAPE, KMOD_NONE, 0, WM_KEYUP, 27, WasDown | Up},
    {"left arrow", SDL_KEYDOWN, SDLK_LEFT, KMOD_NONE, 0, WM_KEYDOWN, VK_LEFT, 0},
    {"F1", SDL_KEYDOWN, SDLK_F1, KMOD_NONE, 0, WM_KEYDOWN, VK_F1, 0},
    {"right shift", SDL_KEYDOWN, SDLK_RSHIFT, KMOD_RSHIFT, 0, WM_KEYDOWN, VK_SHIFT, 0},
    {"control", SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL, 0, WM_KEYDOWN, VK_CONTROL, 0},
    {"letter with Alt", SDL_KEYDOWN, SDLK_x, KMOD_LALT, 0, WM_SYSKEYDOWN, 'X', AltDown},
    {"released with Alt", SDL_KEYUP, SDLK_w, KMOD_RALT, 0, WM_SYSKEYUP, 'W', AltDown | WasDown | Up},
    {"Alt+F4", SDL_KEYDOWN, SDLK_F4, KMOD_LALT, 0, WM_SYSKEYDOWN, VK_F4, AltDown},
    {"F10", SDL_KEYDOWN, SDLK_F10, KMOD_NONE, 0, WM_SYSKEYDOWN, VK_F10, 0},
    {"F10 released", SDL_KEYUP, SDLK_F10, KMOD_NONE, 0, WM_SYSKEYUP, VK_F10, WasDown | Up},
    {"Alt pressed", SDL_KEYDOWN, SDLK_LALT, KMOD_LALT, 0, WM_SYSKEYDOWN, VK_MENU, AltDown},
    {"Alt released", SDL_KEYUP, SDLK_RALT, KMOD_NONE, 0, WM_SYSKEYUP, VK_MENU, WasDown | Up},
};

TEST_F(MessageQueue, KeyEventsBecomeKeyMessagesWithVirtualKeyCodes) {
    for (const TKeyCase& c : KeyCases) {
        SCOPED_TRACE(c.Name);
        PushKey(Wnd, c.Type, c.Sym, c.Mod, c.Repeat);
        std::vector<MSG> taken = Take(KeyMessages);
        // Fatal, because the checks below index the first element.
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].hwnd, Wnd);
        EXPECT_EQ(taken[0].message, c.Message);
        EXPECT_EQ(taken[0].wParam, c.Vk);
        // The low word stays 1 even for the auto-repeat row; only the WasDown bit marks a repeat.
        EXPECT_EQ(taken[0].lParam & 0xFFFF, 1) << "repeat count";
        // The mask leaves out the remaining bits of the high word, such as the scan code, which
        // the table does not state.
        EXPECT_EQ(taken[0].lParam & (AltDown | WasDown | Up), c.Flags);
    }
}

TEST_F(MessageQueue, KeysWithoutVirtualKeyCodeProduceNoMessage) {
    PushKey(Wnd, SDL_KEYDOWN, SDLK_AUDIOPLAY, KMOD_NONE);
    // A mapped key after the unmapped one shows that the queue carries on past it.
    PushKey(Wnd, SDL_KEYDOWN, SDLK_b, KMOD_NONE);
    std::vector<MSG> taken = Take(KeyMessages);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].wParam, WPARAM('B'));
}

TEST_F(MessageQueue, EventsAndPostedMessagesKeepTheirOrder) {
    PushKey(Wnd, SDL_KEYDOWN, SDLK_a, KMOD_NONE);
    PostQuitMessage(3);
    PushKey(Wnd, SDL_KEYUP, SDLK_a, KMOD_NONE);
    // The second quit has another code, which shows that each keeps its own place in the queue:
    // they are neither merged nor held back until the queue is empty.
    PostQuitMessage(4);
    std::vector<MSG> taken = Take({WM_KEYDOWN, WM_KEYUP, WM_QUIT});
    ASSERT_EQ(taken.size(), 4u);
    // The key press was still waiting in SDL when the quit was posted; it is older.
    EXPECT_EQ(taken[0].message, WM_KEYDOWN);
    EXPECT_EQ(taken[1].message, WM_QUIT);
    // A quit belongs to the thread, not to a window.
    EXPECT_EQ(taken[1].hwnd, nullptr);
    EXPECT_EQ(taken[1].wParam, 3u);
    EXPECT_EQ(taken[2].message, WM_KEYUP);
    EXPECT_EQ(taken[3].message, WM_QUIT);
    EXPECT_EQ(taken[3].wParam, 4u);
}

TEST_F(MessageQueue, KeyStateFollowsTheMessagesTakenNotTheEventsReadAhead) {
    PushKey(Wnd, SDL_KEYUP, SDLK_LSHIFT, KMOD_NONE);  // whatever earlier tests left pressed
    Drain();
    PushKey(Wnd, SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
    PushKey(Wnd, SDL_KEYDOWN, SDLK_x, KMOD_LALT);
    PushKey(Wnd, SDL_KEYUP, SDLK_LALT, KMOD_NONE);
    // All three events are pushed before the first message is taken, so a state that followed the
    // events read from SDL would already show Alt released at the first sample.
    std::vector<SHORT> altAfterEach;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Skipping everything outside the key range keeps it to one sample per key message.
        if (msg.message < WM_KEYDOWN || msg.message > WM_SYSKEYUP) continue;
        altAfterEach.push_back(GetKeyState(VK_MENU));
    }
    ASSERT_EQ(altAfterEach.size(), 3u);
    // A key that is down has the top bit of the SHORT set, which makes the value negative.
    EXPECT_LT(altAfterEach[0], 0);
    EXPECT_LT(altAfterEach[1], 0) << "still held when the key typed with it is taken";
    EXPECT_EQ(altAfterEach[2], 0);
    // Codes outside the key table read as not pressed.
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(4096), 0);
}

TEST_F(MessageQueue, MouseEventsCarryButtonsModifiersAndClientCoordinates) {
    auto pushButton = [this](Uint32 type, Uint8 button, Sint32 x, Sint32 y) {
        SDL_Event event{};
        event.button.type = type;
        event.button.windowID = SdlId;
        event.button.button = button;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    };
    SDL_Event motion{};
    motion.motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SdlId;
    motion.motion.state = SDL_BUTTON_LMASK;
    // Left of the client area, as can happen during a drag: the sign must survive the packing into
    // 16 bits.
    motion.motion.x = -5;
    motion.motion.y = 7;
    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20);
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 300, 200);
    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 2);
    std::vector<MSG> taken = Take({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
                                   WM_MBUTTONDOWN, WM_MBUTTONUP});
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].message, WM_RBUTTONDOWN);
    // The mask drops modifier bits such as MK_SHIFT, so only the buttons are compared.
    EXPECT_EQ(taken[0].wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON), MK_RBUTTON);
    // The high word is y and the low word is x.
    EXPECT_EQ(taken[0].lParam, (20 << 16) | 10);
    EXPECT_EQ(taken[1].message, WM_MOUSEMOVE);
    // The right button pushed before was never released, yet only the left one shows: the buttons
    // come from the motion event's own state.
    EXPECT_EQ(taken[1].wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON), MK_LBUTTON);
    EXPECT_EQ(LOWORD(taken[1].lParam), 0xFFFB) << "x = -5 as a 16-bit word";
    EXPECT_EQ(HIWORD(taken[1].lParam), 7);
    EXPECT_EQ(taken[2].message, WM_LBUTTONUP);
    // On a release, the button that went up is no longer among those held.
    EXPECT_EQ(taken[2].wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON), 0u);
    EXPECT_EQ(taken[2].lParam, (200 << 16) | 300);
    EXPECT_EQ(taken[3].message, WM_MBUTTONDOWN);
    EXPECT_EQ(taken[3].wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON), MK_MBUTTON);
    for (const MSG& msg : taken) EXPECT_EQ(msg.hwnd, Wnd);
}

TEST_F(MessageQueue, WindowEventsBecomeCloseActivateAndPositionMessages) {
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // A height of 0 is passed on as a size change like any other.
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 0);
    std::vector<MSG> taken = Take({WM_ACTIVATE, WM_CLOSE, WM_WINDOWPOSCHANGED, WM_QUIT});
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].message, WM_ACTIVATE);
    // The activation state is in the low word of wParam; the high word is not compared.
    EXPECT_EQ(LOWORD(taken[0].wParam), WA_ACTIVE);
    EXPECT_EQ(taken[1].message, WM_CLOSE);
    EXPECT_EQ(taken[1].hwnd, Wnd);
    EXPECT_EQ(taken[2].message, WM_ACTIVATE);
    EXPECT_EQ(LOWORD(taken[2].wParam), WA_INACTIVE);
    EXPECT_EQ(taken[3].message, WM_WINDOWPOSCHANGED);
    // The lParam is a pointer to a WINDOWPOS. Only its presence is checked here; the next test
    // reads the contents during dispatch.
    EXPECT_NE(taken[3].lParam, 0);
}

TEST_F(MessageQueue, PositionRecordStaysValidWhileDispatchedAndReachesSizeAndMove) {
    // Both events are pushed before anything is dispatched, and RecordingProc copies each record
    // as it arrives, so the checks below see what the pointer held at that moment.
    PushWindowEvent(SDL_WINDOWEVENT_MOVED, 12, 34);
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 0);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    std::vector<TRecorded> seen;
    for (const TRecorded& r : Recorded)
        if (r.Message == WM_WINDOWPOSCHANGED || r.Message == WM_SIZE || r.Message == WM_MOVE)
            seen.push_back(r);
    // Two pairs: each position message is followed by the one message DefWindowProcA derives from
    // it.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].Message, WM_WINDOWPOSCHANGED);
    EXPECT_EQ(seen[0].Pos.hwnd, Wnd);
    EXPECT_EQ(seen[0].Pos.x, 12);
    EXPECT_EQ(seen[0].Pos.y, 34);
    EXPECT_EQ(seen[1].Message, WM_MOVE) << "a move alone sends no WM_SIZE";
    EXPECT_EQ(seen[1].LParam, (34 << 16) | 12);
    EXPECT_EQ(seen[2].Message, WM_WINDOWPOSCHANGED);
    EXPECT_EQ(seen[2].Pos.cx, 640);
    EXPECT_EQ(seen[2].Pos.cy, 0);
    // A size change alone likewise sends no WM_MOVE.
    EXPECT_EQ(seen[3].Message, WM_SIZE);
    // Height 0 in the high word leaves just the width, 640.
    EXPECT_EQ(seen[3].LParam, 640);
}

TEST_F(MessageQueue, InterruptSignalBecomesQuitMessage) {
    // raise returns only after the handler has run, so the quit can be taken straight away.
    // Without a handler installed, the signal would end the test program.
    ASSERT_EQ(std::raise(SIGINT), 0);
    std::vector<MSG> taken = Take({WM_QUIT});
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].hwnd, nullptr);
}

TEST_F(MessageQueue, DispatchDeliversToTheWindowProcAndIgnoresDeadHandles) {
    // The first value of the range Windows leaves to applications, so the default processing has
    // nothing to do for it and returns 0.
    constexpr UINT WM_USER = 0x0400;
    MSG msg{Wnd, WM_USER, 1, 2, 0, {}};
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    ASSERT_EQ(Recorded.size(), 1u);
    EXPECT_EQ(Recorded[0].Wnd, Wnd);
    EXPECT_EQ(Recorded[0].Message, WM_USER);
    EXPECT_EQ(Recorded[0].WParam, 1u);
    EXPECT_EQ(Recorded[0].LParam, 2);

    ASSERT_TRUE(DestroyWindow(Wnd));
    // Destroying the window records WM_DESTROY, which must not count against the check that
    // nothing more arrives.
    Recorded.clear();
    // The message still holds the handle of the destroyed window.
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    msg.hwnd = nullptr;
    EXPECT_EQ(DispatchMessageA(&msg), 0) << "a message for no window";
    EXPECT_TRUE(Recorded.empty());
}

TEST_F(MessageQueue, DefaultProcessing) {
    // Flags of 0 mean that neither the size nor the position is marked as unchanged, so both
    // follow-up messages are due.
    WINDOWPOS pos{Wnd, nullptr, -3, 4, 800, 600, 0};
    EXPECT_EQ(DefWindowProcA(Wnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos)), 0);
    // DefWindowProcA is called directly, so the position message itself is not recorded, only the
    // two it sends: size first, then move.
    ASSERT_EQ(Recorded.size(), 2u);
    EXPECT_EQ(Recorded[0].Message, WM_SIZE);
    EXPECT_EQ(Recorded[0].LParam, (600 << 16) | 800);
    EXPECT_EQ(Recorded[1].Message, WM_MOVE);
    // x = -3 packs to 0xFFFD, and the sign must not spill into the word that holds y.
    EXPECT_EQ(Recorded[1].LParam, (4 << 16) | 0xFFFD);

    Recorded.clear();
    // A position message without a record sends nothing on.
    EXPECT_EQ(DefWindowProcA(Wnd, WM_WINDOWPOSCHANGED, 0, 0), 0);
    EXPECT_EQ(DefWindowProcA(Wnd, WM_SYSKEYDOWN, VK_F4, 1), 0) << "F4 without Alt";
    // The AltDown flag is not enough by itself: the message must also be WM_SYSKEYDOWN.
    EXPECT_EQ(DefWindowProcA(Wnd, WM_KEYDOWN, VK_F4, AltDown), 0);
    EXPECT_EQ(DefWindowProcA(Wnd, WM_SIZE, 0, 0), 0);
    EXPECT_TRUE(Recorded.empty());
    EXPECT_NE(Win32FindWindow(Wnd), nullptr);

    // Must stay last, as it destroys the window; the low 1 is the repeat count.
    EXPECT_EQ(DefWindowProcA(Wnd, WM_SYSKEYDOWN, VK_F4, AltDown | 1), 0);
    ASSERT_EQ(Recorded.size(), 2u) << "WM_CLOSE, which destroys the window: WM_DESTROY";
    EXPECT_EQ(Recorded[0].Message, WM_CLOSE);
    EXPECT_EQ(Recorded[1].Message, WM_DESTROY);
    EXPECT_EQ(Win32FindWindow(Wnd), nullptr);
}

// Runs a shell command and returns its standard output; an empty string also stands for a command
// that could not be started. Lines longer than the buffer come in pieces and are joined again.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

TEST_F(MessageQueue, ScreenSizeIsTheRootWindowSize) {
    int width = 0, height = 0;
    std::string dims = Output("xdpyinfo | grep dimensions");
    // The leading blank in the format skips the indentation. Both numbers must be read, or the
    // test stops and shows the text it got.
    ASSERT_EQ(std::sscanf(dims.c_str(), " dimensions: %dx%d", &width, &height), 2) << dims;
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), height);
    EXPECT_EQ(GetSystemMetrics(42), 0);
}

TEST_F(MessageQueue, CursorWarpAndVisibilityCount) {
    ASSERT_TRUE(SetCursorPos(100, 50));
    int x = 0, y = 0;
    // Asks the window system for the position rather than SDL's event state, so it confirms that
    // the pointer really moved.
    SDL_GetGlobalMouseState(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);

    // The count starts at 0 and belongs to the whole program, so the calls below have to bring it
    // back to 0 for later tests.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "shown only when the count is back at 0";
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

// Real keys from the X server. Without a window manager every window takes the
// focus when shown, so this one takes it back first.
TEST_F(MessageQueue, TypedAltIsASystemKeyAndShowsInTheKeyState) {
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the structure, so it has to be set first.
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(Win32FindWindow(Wnd)->Sdl, &info));
    // The command starts by giving the window the focus and putting the pointer at the middle of
    // its 320 x 240 area; the key action is appended to it.
    const std::string focus =
        "xdotool windowfocus --sync " + std::to_string(info.info.x11.window) + " mousemove 160 120 ";
    // Polls for up to a minute, because the keys arrive from another process at no fixed time.
    // Messages before the wanted one are dropped, and later ones stay in the queue for the next
    // wait.
    auto waitFor = [](UINT message, WPARAM vk) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < giveUp) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                if (msg.message == message && msg.wParam == vk) return true;
            SDL_Delay(10);
        }
        return false;
    };
    // Alt stays pressed after this command ends, so the key state can be read while it is held.
    ASSERT_EQ(std::system((focus + "keydown alt").c_str()), 0);
    EXPECT_TRUE(waitFor(WM_SYSKEYDOWN, VK_MENU));
    EXPECT_LT(GetKeyState(VK_MENU), 0);
    ASSERT_EQ(std::system("xdotool key x keyup alt"), 0);
    EXPECT_TRUE(waitFor(WM_SYSKEYUP, VK_MENU));
    // Only the top bit matters here: a key that is up may still have its low toggle bit set, so
    // the value need not be 0.
    EXPECT_GE(GetKeyState(VK_MENU), 0);
    ASSERT_EQ(std::system("xdotool key x"), 0);
    // With Alt up again, the same key gives an ordinary key message.
    EXPECT_TRUE(waitFor(WM_KEYUP, 'X'));
}

// The box shows what fits: 38 lines of 152 characters on a 1280 x 720 screen.
TEST(MessageBoxText, CutToWhatFitsTheScreen) {
    // Each line repeats its own letter, a to z and round again, so keeping the wrong lines would
    // show.
    auto lines = [](int count, std::size_t length) {
        std::string text;
        for (int i = 0; i < count; ++i) text += std::string(length, 'a' + i % 26) + "\n";
        return text;
    };
    // The count takes a row itself: of 39 lines, 37 are kept and 2 counted, which fills the 38
    // rows. The dots count towards the width in the same way, 149 + 3 = 152. A final line break
    // does not start another line.
    struct {
        const char* Name;
        std::string Text;
        std::string Shown;
    } cases[] = {
        {"short text as it is", "Program: \nFS:\nerror\n", "Program: \nFS:\nerror\n"},
        {"38 lines as they are", lines(38, 10), lines(38, 10)},
        {"39 lines: 37 and a count", lines(39, 10),
         lines(37, 10) + "(2 more lines: the whole text is on stderr)"},
        {"3000 lines", lines(3000, 10), lines(37, 10) + "(2963 more lines: the whole text is on stderr)"},
        {"a long line ends in dots", std::string(400, 'x'), std::string(149, 'x') + "..."},
        {"a line of exactly the width", std::string(152, 'x') + "\n", std::string(152, 'x') + "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextThatFits(c.Text, 1280, 720), c.Shown) << c.Name;
    // On a screen too small for any text the limits stop at one line of ten characters, 7 letters
    // and 3 dots, and the count is still added below it.
    const std::string tiny = TextThatFits(lines(100, 500), 10, 10);
    EXPECT_EQ(tiny, std::string(7, 'a') + "...\n(99 more lines: the whole text is on stderr)")
        << "at least one line";
}

}  // namespace
