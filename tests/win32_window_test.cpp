// Window classes and windows of the platform layer, on a real (virtual) X display.
#include <gtest/gtest.h>

#include <SDL.h>
#include <string>
#include <vector>

#include "platform/win32/Win32_Internal.h"
#include "platform/win32/Windows.h"

namespace {

// Depth asked for is a minimum and the deepest buffer wins, as Windows
// chooses; colour, samples and double buffering still come first.
TEST(PixelFormatChoice, TheDeepestDepthBufferThatFits) {
    // A colour depth of 32 brings 8 alpha bits, any other brings none.
    const auto Format = [](int Colour, int Depth, int Stencil, int Samples = 0, bool Double = true) {
        const int Alpha = Colour == 32 ? 8 : 0;
        return TWin32Format{Colour, 8, 8, 8, Alpha, Depth, Stencil, Samples, Double, 0};
    };
    // The stencil size stays 0, so the request makes no demand on it and the table entries may
    // differ there.
    PIXELFORMATDESCRIPTOR Usual{};
    Usual.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    Usual.iPixelType = PFD_TYPE_RGBA;
    Usual.cColorBits = 32;
    Usual.cDepthBits = 16;
    const struct {
        const char* Name;
        std::vector<TWin32Format> Table;
        // Position in Table counted from 1, as Windows numbers pixel formats; 0 means that no
        // format was found. A lone format without depth is still chosen, as number 1, although 16
        // bits were asked for.
        int Chosen;
    } Cases[] = {
        {"24 bits offered", {Format(32, 0, 0), Format(32, 16, 0), Format(32, 24, 8)}, 3},
        {"24 and 32 offered", {Format(32, 24, 8), Format(32, 32, 0), Format(32, 16, 0)}, 2},
        {"only 16 offered", {Format(32, 0, 0), Format(32, 16, 0)}, 2},
        {"only none offered", {Format(32, 0, 0)}, 1},
        {"deeper but multisampled", {Format(32, 24, 8, 4), Format(32, 16, 0)}, 2},
        {"deeper but single-buffered", {Format(32, 24, 8, 0, false), Format(32, 16, 0)}, 2},
        {"deeper but short of colour", {Format(24, 24, 8), Format(32, 16, 0)}, 2},
        {"nothing offered", {}, 0},
    };
    for (const auto& Case : Cases) EXPECT_EQ(Win32ClosestFormat(Case.Table, Usual), Case.Chosen) << Case.Name;
    // With 24 bits asked for, the 16-bit format falls short and the second entry must win.
    PIXELFORMATDESCRIPTOR Deep = Usual;
    Deep.cDepthBits = 24;
    EXPECT_EQ(Win32ClosestFormat({Format(32, 16, 0), Format(32, 24, 8)}, Deep), 2) << "24 asked for";
}

// One message as the window procedure received it; lParam is not kept.
struct TSeen {
    HWND Wnd;
    UINT Msg;
    WPARAM WParam;
};
// Global because a window procedure is a plain function with no object to write to. SetUp empties
// it, and tests empty it again just before the step they measure.
std::vector<TSeen> Seen;

// Message 0x8001 has an answer of its own, 42, so a test can tell that the result came from this
// procedure and was passed back unchanged.
LRESULT RecordingProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM) {
    Seen.push_back({wnd, msg, wParam});
    return msg == 0x8001 ? 42 : 0;
}

// Answers 7 to everything, where RecordingProc gives 0 for WM_NULL, so one message shows which of
// the two a class uses.
LRESULT OtherProc(HWND, UINT, WPARAM, LPARAM) { return 7; }

// A class registered for the test and removed afterwards, windows first.
class WindowTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(Win32EnsureVideo()) << "no display: window tests need an X server";
        Seen.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "TestClass";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        // Windows go before their class, since a class that still has windows cannot be
        // unregistered. The result is ignored because a test may already have destroyed some of
        // them, and a second destroy just returns false.
        for (HWND wnd : Created) DestroyWindow(wnd);
        EXPECT_TRUE(UnregisterClassA("TestClass", GetModuleHandleA(nullptr)));
    }
    HWND Make(DWORD style, int x, int y, int w, int h, const char* text = "Caption") {
        HWND wnd = CreateWindowExA(0, "TestClass", text, style, x, y, w, h, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        // Only real handles are kept for TearDown; a failed creation is returned as null for the
        // test to check.
        if (wnd) Created.push_back(wnd);
        return wnd;
    }
    std::vector<HWND> Created;
};

TEST(WindowClass, RegistrationCopiesTheRecordAndNamesIgnoreCase) {
    // A writable array rather than a literal, because the text is changed after registration.
    char name[] = "CaseClass";
    WNDCLASSA wc{};
    wc.lpfnWndProc = OtherProc;
    wc.lpszClassName = name;
    ASSERT_NE(RegisterClassA(&wc), 0);
    // The caller's record and text may change or vanish after registration.
    wc.lpfnWndProc = RecordingProc;
    // The caller's text now reads "XaseClass", yet the steps below must still find "CaseClass",
    // which shows that the text was copied and not just its address.
    name[0] = 'X';

    WNDCLASSA again{};
    again.lpfnWndProc = OtherProc;
    for (const char* variant : {"CaseClass", "CASECLASS", "caseclass"}) {
        again.lpszClassName = variant;
        // 0 means refused: the name is already taken, whatever its letter case.
        EXPECT_EQ(RegisterClassA(&again), 0) << variant;
    }
    // This test does not use the fixture, so it has to start video itself before it creates a
    // window.
    ASSERT_TRUE(Win32EnsureVideo());
    HWND wnd =
        CreateWindowExA(0, "caseCLASS", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(SendMessageA(wnd, WM_NULL, 0, 0), 7) << "the proc registered first is used";
    // The refusal must leave the class in place; after DestroyWindow the same request succeeds,
    // and a third one fails because the name is gone.
    EXPECT_FALSE(UnregisterClassA("CaseClass", nullptr)) << "a class with windows stays";
    DestroyWindow(wnd);
    EXPECT_TRUE(UnregisterClassA("CASECLASS", nullptr));
    EXPECT_FALSE(UnregisterClassA("CaseClass", nullptr));
    again.lpszClassName = "CaseClass";
    EXPECT_NE(RegisterClassA(&again), 0) << "a released name can be registered again";
    EXPECT_TRUE(UnregisterClassA("CaseClass", nullptr));
}

TEST(WindowClass, RejectsMissingNamesAndUnknownClasses) {
    WNDCLASSA wc{};
    // The zeroed record has a null class name; the empty name and the null record are tried after
    // it.
    EXPECT_EQ(RegisterClassA(&wc), 0);
    wc.lpszClassName = "";
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(nullptr), 0);
    EXPECT_FALSE(UnregisterClassA(nullptr, nullptr));
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST_F(WindowTest, StyleDecidesBorderAndVisibility) {
    // WS_POPUP alone removes the border and WS_VISIBLE alone shows the window, so the four rows
    // cover each combination of the two.
    struct {
        DWORD Style;
        bool Borderless, Shown;
    } cases[] = {
        {WS_POPUP, true, false},
        {WS_POPUP | WS_VISIBLE, true, true},
        {WS_VISIBLE, false, true},
        {0, false, false},
    };
    for (const auto& c : cases) {
        HWND wnd = Make(c.Style, 10, 20, 64, 48);
        ASSERT_NE(wnd, nullptr);
        // The flags are read from the SDL window behind the handle, so the test sees what was
        // really created and not just the style that was stored.
        Uint32 flags = SDL_GetWindowFlags(Win32FindWindow(wnd)->Sdl);
        EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
        EXPECT_EQ((flags & SDL_WINDOW_BORDERLESS) != 0, c.Borderless) << std::hex << c.Style;
        EXPECT_EQ((flags & SDL_WINDOW_SHOWN) != 0, c.Shown) << std::hex << c.Style;
    }
}

TEST_F(WindowTest, WindowTakesTheGivenRectangleAndAZeroSizeStillWorks) {
    HWND wnd = Make(WS_POPUP | WS_VISIBLE, 30, 40, 200, 100);
    ASSERT_NE(wnd, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(Win32FindWindow(wnd)->Sdl, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);

    // A size of 0 by 0 must become 1 by 1, and a null caption an empty one.
    HWND empty = Make(WS_POPUP, 0, 0, 0, 0, nullptr);
    ASSERT_NE(empty, nullptr);
    SDL_GetWindowSize(Win32FindWindow(empty)->Sdl, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_STREQ(SDL_GetWindowTitle(Win32FindWindow(wnd)->Sdl), "Caption");
    EXPECT_STREQ(SDL_GetWindowTitle(Win32FindWindow(empty)->Sdl), "") << "no name: an empty caption";
}

TEST_F(WindowTest, CreationAndDestructionReachTheProcAndStaleHandlesNeverResolve) {
    HWND first = Make(WS_POPUP, 0, 0, 8, 8);
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(Seen.empty());
    EXPECT_EQ(Seen.front().Msg, WM_CREATE);
    // Taken while the window lives, so that the lookup by this id can be tried again after
    // destruction.
    Uint32 sdlId = SDL_GetWindowID(Win32FindWindow(first)->Sdl);
    EXPECT_EQ(Win32WindowFromSdlId(sdlId), first);

    Seen.clear();
    EXPECT_TRUE(DestroyWindow(first));
    // Exactly one message is expected from the destruction, and it must still carry the handle of
    // the dying window.
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Wnd, first);
    EXPECT_EQ(Seen[0].Msg, WM_DESTROY);

    EXPECT_EQ(Win32FindWindow(first), nullptr);
    EXPECT_EQ(Win32WindowFromSdlId(sdlId), nullptr);
    EXPECT_FALSE(DestroyWindow(first)) << "a second destroy must not touch anything";
    EXPECT_FALSE(SetForegroundWindow(first));
    Seen.clear();
    // A live window would answer 42 here, so 0 together with an empty record shows that the
    // procedure was not called.
    EXPECT_EQ(SendMessageA(first, 0x8001, 0, 0), 0);
    EXPECT_TRUE(Seen.empty());

    // New windows get new handles, so the old one keeps failing.
    for (int i = 0; i < 5; ++i) {
        HWND next = Make(WS_POPUP, 0, 0, 8, 8);
        ASSERT_NE(next, nullptr);
        // A reused handle value would let an old handle reach a new window, so each new one must
        // differ from the destroyed one.
        EXPECT_NE(next, first);
        EXPECT_EQ(Win32FindWindow(first), nullptr);
    }
}

TEST_F(WindowTest, SendMessageCallsTheProcWithItsArguments) {
    HWND wnd = Make(WS_POPUP | WS_VISIBLE, 0, 0, 8, 8);
    ASSERT_NE(wnd, nullptr);
    // Drops what creation sent, WM_CREATE included, so that the count below covers the one message
    // sent here.
    Seen.clear();
    EXPECT_EQ(SendMessageA(wnd, 0x8001, 99, 0), 42);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Wnd, wnd);
    EXPECT_EQ(Seen[0].WParam, 99u);
    // The counterpart of the stale handle test, where the same call on a destroyed window returns
    // false.
    EXPECT_TRUE(SetForegroundWindow(wnd));
    EXPECT_NE(Win32FindWindow(wnd), nullptr);
}

TEST(ModuleAndCursor, FixedInstanceAndArrowCursor) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    EXPECT_NE(instance, nullptr);
    // Repeated calls must agree, because callers fetch the instance anew each time instead of
    // passing it around.
    EXPECT_EQ(GetModuleHandleA(nullptr), instance);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

}  // namespace
