// The viewer's keys and mouse through the window's real message path: SDL
// events in, the demo's state and its picture out (needs an X display).
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/Win32_Internal.h"
#include "tests/pixel_of.h"
#include "tests/pushed_keys.h"
#include "tests/started_demo.h"

namespace {

class ViewerTest : public StartedDemoTest {
protected:
    void SetUp() override {
        StartedDemoTest::SetUp();
        if (HasFatalFailure()) return;
        Demo.StartPanels();
        // Boxes in the air: every step changes the picture.
        Demo.Simulation().SelectFormation(2);
        Demo.Simulation().RequestRebuild();
        RunFrames(1);
    }

    void Press(SDL_Keycode Key) {
        PushKey(Window->FHandle, SDL_KEYDOWN, Key);
        PushKey(Window->FHandle, SDL_KEYUP, Key);
    }

    void PushButton(Uint32 Type, Uint8 Button, Sint32 X, Sint32 Y) {
        SDL_Event Event{};
        Event.button.type = Type;
        Event.button.windowID = SDL_GetWindowID(Win32FindWindow(Window->FHandle)->Sdl);
        Event.button.button = Button;
        Event.button.state = Type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        Event.button.x = X;
        Event.button.y = Y;
        ASSERT_EQ(SDL_PushEvent(&Event), 1);
    }

    void PushMotion(Sint32 X, Sint32 Y, Uint32 Buttons) {
        SDL_Event Event{};
        Event.motion.type = SDL_MOUSEMOTION;
        Event.motion.windowID = SDL_GetWindowID(Win32FindWindow(Window->FHandle)->Sdl);
        Event.motion.state = Buttons;
        Event.motion.x = X;
        Event.motion.y = Y;
        ASSERT_EQ(SDL_PushEvent(&Event), 1);
    }

    // Where World shows in the last drawn view, in whole window pixels.
    static std::array<int, 2> PixelOf(const TVector3& World) {
        const std::array<float, 2> At =
            ::PixelOf(OGL->ViewMatrix, OGL->ProjMatrix, World, float(OGL->Width), float(OGL->Height));
        return {int(At[0] + 0.5f), int(At[1] + 0.5f)};
    }

    TVector3 Centre(int Slot) const {
        const TMatrix4& M = Demo.Simulation().Cubes()[std::size_t(Slot)]->FMatrix;
        return {M[12], M[13], M[14]};
    }

    void SetSwitchDelay(std::int32_t Delay) {
        TSettings Settings = Demo.Simulation().Settings();
        Settings.SwitchDelay = Delay;
        Demo.Simulation().SetSettings(Settings);
    }

    // Dispatches what is queued, then runs Frames frames of the demo, as the
    // program's loop runs them.
    void RunFrames(int Frames) {
        int Left = Frames;
        Window->OnIdle = [&] {
            Demo.Frame();
            if (--Left == 0) Window->Stop();
        };
        Window->Run();
        Window->Resume();
    }

    // Frames until at least Seconds of frame time have gone by.
    void RunFor(double Seconds) {
        const auto End = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (std::chrono::steady_clock::now() < End) RunFrames(1);
    }

    // Frames until the physics has taken Steps more steps: on a slow machine
    // a frame takes at most one, so wall-clock time says little.
    void RunSteps(long Steps) {
        const long Until = Demo.Simulation().StepCount() + Steps;
        while (Demo.Simulation().StepCount() < Until) RunFrames(1);
    }

    static bool CursorShown() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }
};

TEST_F(ViewerTest, PauseFreezesThePictureAndOStepsItOnce) {
    Press(SDLK_p);
    RunFrames(2);
    ASSERT_TRUE(Demo.Simulation().Paused());
    const std::vector<std::uint8_t> Paused = Presented();
    const long Steps = Demo.Simulation().StepCount();
    RunFor(0.5);
    EXPECT_EQ(Steps, Demo.Simulation().StepCount());
    EXPECT_TRUE(Paused == Presented()) << "no step while paused, yet frames go on";

    Press(SDLK_o);
    // A frame draws before it steps: the next one shows the step.
    RunFrames(2);
    EXPECT_EQ(Steps + 1, Demo.Simulation().StepCount());
    const std::vector<std::uint8_t> Stepped = Presented();
    EXPECT_FALSE(Paused == Stepped) << "one step moves the falling boxes";
    RunFrames(5);
    EXPECT_TRUE(Stepped == Presented()) << "and only one";

    // The camera still moves while paused.
    PushKey(Window->FHandle, SDL_KEYDOWN, SDLK_w);
    RunFrames(5);
    PushKey(Window->FHandle, SDL_KEYUP, SDLK_w);
    RunFrames(1);
    EXPECT_FALSE(Stepped == Presented()) << "W moves the camera";
    EXPECT_EQ(Steps + 1, Demo.Simulation().StepCount());

    Press(SDLK_p);
    RunFor(0.2);
    EXPECT_FALSE(Demo.Simulation().Paused());
    EXPECT_GT(Demo.Simulation().StepCount(), Steps + 1);
}

TEST_F(ViewerTest, HoldKeepsADigitChosenFormationPastTheDelay) {
    SetSwitchDelay(0);
    Press(SDLK_h);
    Press(SDLK_5);
    RunFor(0.5);
    EXPECT_TRUE(Demo.Simulation().Held());
    EXPECT_EQ(4, Demo.Simulation().Mode());
    Press(SDLK_h);
    RunFrames(3);
    EXPECT_NE(4, Demo.Simulation().Mode()) << "released, a delay of 0 switches at once";
}

TEST_F(ViewerTest, SlowMotionKeysHalveAndDoubleTheRate) {
    Press(SDLK_MINUS);
    Press(SDLK_KP_MINUS);
    RunFrames(1);
    EXPECT_EQ(2, Demo.Simulation().Slowdown());
    Press(SDLK_EQUALS);
    RunFrames(1);
    EXPECT_EQ(1, Demo.Simulation().Slowdown());
    Press(SDLK_KP_PLUS);
    Press(SDLK_KP_PLUS);
    RunFrames(1);
    EXPECT_EQ(0, Demo.Simulation().Slowdown());
}

TEST_F(ViewerTest, PanelsOpenWithF1AndF2AndShowWhatWasMeasured) {
    RunFor(0.3);
    const std::vector<std::uint8_t> Plain = Presented();
    Press(SDLK_F1);
    Press(SDLK_F2);
    RunFor(1.2);
    ASSERT_TRUE(Demo.PanelsShown().Help && Demo.PanelsShown().Status);
    EXPECT_TRUE(CursorShown()) << "a panel is open";
    const TStatusText* Text = Demo.StatusText();
    ASSERT_NE(Text, nullptr);
    EXPECT_STREQ("formation 3: 7 x 7 pattern", Text->Line(0));
    // The numbers on screen are the frame log's own: a drawing alone logs no frame.
    Draw();
    const TFrameSummary Last = Demo.Simulation().Log().LastSecond();
    char Expected[TStatusText::LineLength];
    std::snprintf(Expected, sizeof Expected, "real-time factor %.2f, %.1f frames/s",
                  double(Last.RealTimeFactor), double(Last.FramesPerSecond));
    EXPECT_STREQ(Expected, Text->Line(2));
    EXPECT_GT(Last.FramesPerSecond, 0.0f);

    Press(SDLK_F1);
    Press(SDLK_F2);
    RunFrames(2);
    EXPECT_FALSE(Demo.PanelsShown().Help || Demo.PanelsShown().Status);
    EXPECT_FALSE(CursorShown());
}

TEST_F(ViewerTest, PanelsFitTheWindowAtEverySize) {
    Press(SDLK_F1);
    Press(SDLK_F2);
    RunFrames(2);
    struct Size {
        int Width, Height;
    };
    for (const Size S : {Size{640, 480}, Size{2560, 1440}, Size{1283, 721}}) {
        ResizeOGL(S.Width, S.Height);
        RunFrames(2);
        for (const TPanelRect& Rect : {Demo.Panels()->HelpRect, Demo.Panels()->StatusRect}) {
            EXPECT_GT(Rect.Width, 0.0f);
            EXPECT_GE(Rect.Left, 0.0f) << S.Width << " x " << S.Height;
            EXPECT_GE(Rect.Top, 0.0f) << S.Width << " x " << S.Height;
            EXPECT_LE(Rect.Left + Rect.Width, float(S.Width)) << S.Width << " x " << S.Height;
            EXPECT_LE(Rect.Top + Rect.Height, float(S.Height)) << S.Width << " x " << S.Height;
        }
        // Bigger screens get bigger text.
        if (S.Height == 1440) {
            EXPECT_GT(Demo.Panels()->HelpRect.Height, 400.0f);
        }
    }
}

TEST_F(ViewerTest, RightDragTurnsTheCameraAndShowsTheCursorWhileHeld) {
    EXPECT_FALSE(CursorShown());
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 100, 100);
    RunFrames(1);
    EXPECT_TRUE(Window->FMouseLook);
    EXPECT_TRUE(CursorShown());
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 100, 100);
    RunFrames(1);
    EXPECT_FALSE(Window->FMouseLook);
    EXPECT_FALSE(CursorShown());
}

TEST_F(ViewerTest, LeftDragPullsTheBoxUnderTheCursorAndReleaseLetsGo) {
    // The wall, still: a box of its short top row faces the camera, nothing on
    // it; no automatic switch while the test waits for the steps it needs.
    SetSwitchDelay(1000);
    Demo.Simulation().SelectFormation(3);
    Demo.Simulation().RequestRebuild();
    Press(SDLK_p);
    RunFrames(2);
    constexpr int Slot = 990;
    const TVector3 Start = Centre(Slot);
    const std::array<int, 2> At = PixelOf(Start);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, At[0], At[1]);
    RunFrames(1);
    ASSERT_EQ(Slot, Demo.Simulation().HeldSlot());
    EXPECT_TRUE(CursorShown()) << "a button is held";

    // Two metres up, at the box's distance, and let it run.
    const std::array<int, 2> Up = PixelOf({Start.x, Start.y + 2, Start.z});
    PushMotion(Up[0], Up[1], SDL_BUTTON_LMASK);
    Press(SDLK_p);
    RunSteps(90);
    // Held by the middle of its front face, it hangs half a box below it.
    EXPECT_NEAR(Start.y + 2 - 0.5, Centre(Slot).y, 0.3) << "the box follows the drag";
    EXPECT_NEAR(Start.x, Centre(Slot).x, 0.4);

    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, Up[0], Up[1]);
    RunFrames(1);
    EXPECT_EQ(-1, Demo.Simulation().HeldSlot());
    EXPECT_FALSE(CursorShown());

    // The sky and a panel pick nothing.
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, At[0], 5);
    RunFrames(1);
    EXPECT_EQ(-1, Demo.Simulation().HeldSlot()) << "the sky";
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, At[0], 5);
    Press(SDLK_F1);
    RunFrames(2);
    const TPanelRect Help = Demo.Panels()->HelpRect;
    PushMotion(int(Help.Left + 20), int(Help.Top + 40), 0);
    RunFrames(2);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, int(Help.Left + 20), int(Help.Top + 40));
    RunFrames(1);
    EXPECT_EQ(-1, Demo.Simulation().HeldSlot()) << "a press on a panel is the panel's";
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, int(Help.Left + 20), int(Help.Top + 40));
    RunFrames(1);
}

TEST_F(ViewerTest, ARebuildWhileDraggingEndsThePick) {
    Demo.Simulation().SelectFormation(3);
    Demo.Simulation().RequestRebuild();
    RunFrames(2);
    const std::array<int, 2> At = PixelOf(Centre(400));
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, At[0], At[1]);
    RunFrames(1);
    ASSERT_GE(Demo.Simulation().HeldSlot(), 0);
    Press(SDLK_r);
    PushMotion(At[0] + 50, At[1], SDL_BUTTON_LMASK);
    RunFrames(3);
    EXPECT_EQ(-1, Demo.Simulation().HeldSlot());
    for (const auto& Box : Demo.Simulation().Cubes()) ASSERT_EQ(nullptr, Box->FPull);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, At[0] + 50, At[1]);
    RunFrames(1);
    EXPECT_EQ(-1, Demo.Simulation().HeldSlot());
}

TEST_F(ViewerTest, PanelsLeaveTheSceneAsItWasDrawnWithoutThem) {
    Press(SDLK_p);
    RunFor(HintSeconds + 0.2);  // the hint gone, the picture still
    const std::vector<std::uint8_t> Plain = Presented();
    Press(SDLK_F1);
    Press(SDLK_F2);
    RunFrames(3);
    EXPECT_FALSE(Plain == Presented());
    Press(SDLK_F1);
    Press(SDLK_F2);
    RunFrames(2);
    EXPECT_TRUE(Plain == Presented()) << "the panels' drawing left some state behind";
}

TEST_F(ViewerTest, PanelsStartedAgainReplaceTheOldOnes) {
    Demo.StartPanels();
    Press(SDLK_F2);
    RunFrames(3);
    ASSERT_NE(Demo.StatusText(), nullptr);
    EXPECT_STREQ("formation 3: 7 x 7 pattern", Demo.StatusText()->Line(0));
}

TEST_F(ViewerTest, StartUpHintShowsOnlyAtFirst) {
    Press(SDLK_p);  // a still picture, so only the hint can change it
    RunFrames(2);
    const std::vector<std::uint8_t> Before = Presented();
    RunFor(HintSeconds + 0.2);
    const std::vector<std::uint8_t> After = Presented();
    std::size_t Changed = 0;
    for (std::size_t I = 0; I < Before.size(); ++I) Changed += Before[I] != After[I];
    EXPECT_GT(Changed, 0u) << "the hint went";
    EXPECT_LT(Changed, Before.size() / 50) << "and nothing else";
}

}  // namespace
