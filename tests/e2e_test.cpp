// The built program under X: started from a runtime folder, steered with
// xdotool, looked at through screenshots.
#include <gtest/gtest.h>
#include <signal.h>

// Xlib's macros (None, Bool) would break GoogleTest's headers before it.
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/demo_picture.h"
#include "tests/demo_process.h"
#include "tests/display_input_lock.h"

using namespace demo_process;

namespace {

long AtomNamed(const char* Name) {
    Display* X = XOpenDisplay(nullptr);
    const long Value = X ? long(XInternAtom(X, Name, False)) : 0;
    if (X) XCloseDisplay(X);
    return Value;
}

// A client message about Window, sent to the window itself or, as EWMH has
// clients ask the window manager, to the root window.
enum class TRecipient { Window, WindowManager };
void SendClientMessage(const std::string& Window, const char* Type, std::array<long, 5> Data, TRecipient To) {
    Display* X = XOpenDisplay(nullptr);
    ASSERT_NE(X, nullptr);
    XEvent Event{};
    Event.xclient.type = ClientMessage;
    Event.xclient.window = std::stoul(Window);
    Event.xclient.message_type = XInternAtom(X, Type, False);
    Event.xclient.format = 32;
    for (int I = 0; I < 5; ++I) Event.xclient.data.l[I] = Data[I];
    if (To == TRecipient::Window)
        XSendEvent(X, Event.xclient.window, False, NoEventMask, &Event);
    else
        XSendEvent(X, DefaultRootWindow(X), False, SubstructureRedirectMask | SubstructureNotifyMask, &Event);
    XCloseDisplay(X);
}

void SendCloseRequest(const std::string& WindowId) {
    SendClientMessage(WindowId, "WM_PROTOCOLS", {AtomNamed("WM_DELETE_WINDOW"), CurrentTime, 0, 0, 0},
                      TRecipient::Window);
}

void AskWindowManager(const std::string& Window, const char* Message, std::array<long, 5> Data) {
    SendClientMessage(Window, Message, Data, TRecipient::WindowManager);
}

// Xvfb resets itself whenever its last client leaves, and a program that
// connects during the reset finds no display. One connection held for the
// whole run keeps the server up between the programs the tests start.
class TDisplayKeeper : public ::testing::Environment {
public:
    void SetUp() override {
        // The server may be in the middle of such a reset right now.
        WaitFor([this] { return (Keeper = XOpenDisplay(nullptr)) != nullptr; }, 60s);
    }
    void TearDown() override {
        if (Keeper) XCloseDisplay(Keeper);
    }

private:
    Display* Keeper = nullptr;
};

const auto* const DisplayKeeper = ::testing::AddGlobalTestEnvironment(new TDisplayKeeper);

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override { AssertDisplayReachable(); }

    // Waits for the main window. Without a window manager keys go to the
    // window under the pointer, so the pointer is put over it; a window
    // manager gives the new window the keyboard focus itself.
    std::string MainWindow(TDemo& Demo) {
        const std::string Id = Demo.Window(DemoWindowName);
        if (Id.empty())
            ADD_FAILURE() << "no window \"" << DemoWindowName << "\"; stderr: " << Demo.Stderr();
        else if (!UnderWindowManager())
            Shell("xdotool mousemove --window " + Id + " 40 40");
        else
            EXPECT_TRUE(WaitFor([&] { return FocusedWindow() == Id; }, 60s))
                << "the window never took the focus";
        return Id;
    }

    // The start-up hint's corner (top right) over the black sky: no text left in it.
    static bool HintGone(const TBgrImage& Picture) {
        if (Picture.Width < 400 || Picture.Height < 60) return false;
        const TBgrImage Corner = Cropped(Picture, Picture.Width - 400, Picture.Height - 60, 400, 60);
        return std::all_of(Corner.Pixels.begin(), Corner.Pixels.end(), [](uint8_t V) { return V < 128; });
    }

    void WaitForHintGone(const std::string& Name) {
        EXPECT_TRUE(WaitFor([&] { return HintGone(Screenshot(Folder.Path, Name)); }, 60s))
            << "the start-up hint never went";
    }

    // The picture once the boxes have come to rest and the start-up hint has
    // gone: two looks a second apart agree.
    TBgrImage Settled(const std::string& Name, const std::string& Window = "root") {
        WaitForHintGone(Name);
        TBgrImage Last = Screenshot(Folder.Path, Name, Window);
        EXPECT_TRUE(WaitFor(
            [&] {
                std::this_thread::sleep_for(1s);
                TBgrImage Now = Screenshot(Folder.Path, Name, Window);
                const bool Calm = ChangedShare(Last, Now) < 0.001;
                Last = std::move(Now);
                return Calm;
            },
            120s))
            << "the picture never came to rest";
        return Last;
    }

    void EndWithEscape(TDemo& Demo) {
        Shell("xdotool key Escape");
        EXPECT_EQ(Demo.WaitExit(30s), 0) << Demo.Stderr();
    }

    // Keys and the pointer go to one display; no other test may type meanwhile.
    TDisplayInputLock InputLock;
    TRuntimeFolder Folder;
};

}  // namespace

TEST_F(DemoTest, EscapeEndsTheProgramCleanly) {
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(MainWindow(Demo).empty());
    EndWithEscape(Demo);
    EXPECT_EQ(Demo.Stderr(), "");
}

TEST_F(DemoTest, CloseRequestsEndTheProgramLikeEscape) {
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> Ways = {
        {"window manager close", SendCloseRequest},
        {"Alt+F4", [](const std::string&) { Shell("xdotool key alt+F4"); }},
    };
    for (const auto& [Name, Close] : Ways) {
        SCOPED_TRACE(Name);
        TDemo Demo(Folder.Path);
        const std::string Id = MainWindow(Demo);
        ASSERT_FALSE(Id.empty());
        Close(Id);
        EXPECT_EQ(Demo.WaitExit(30s), 0) << Demo.Stderr();
        EXPECT_EQ(Demo.Stderr(), "");
    }
}

TEST_F(DemoTest, ShowsLitColouredBoxesOnATexturedGround) {
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(MainWindow(Demo).empty());
    TBgrImage Picture;
    EXPECT_TRUE(WaitFor([&] { return ShowsScene(Picture = Screenshot(Folder.Path, "scene")); }, 60s))
        << "lit share " << LitShare(Picture) << ", " << DistinctColours(Picture) << " colours";
    EndWithEscape(Demo);
}

TEST_F(DemoTest, QTogglesTheWireDisplayAndBack) {
    // Formation 0, no automatic switch and the physics paused keep the picture
    // still apart from Q. Without the pause a machine slow enough to take a
    // few steps a second looked calm while formation 0's cross was still far
    // above the picture, and its landing later changed 6 % of it.
    std::ofstream(Folder.Path / "test.ini") << "[modes]\nfirst=0\n[main]\ndelay=1000\n";
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(MainWindow(Demo).empty());
    ASSERT_TRUE(WaitFor([&] { return ShowsScene(Screenshot(Folder.Path, "filled")); }, 60s));
    Shell("xdotool key p");
    const TBgrImage Filled = Settled("filled");

    // The boxes cover only a few percent of the screen; as lines, most of that changes.
    Shell("xdotool key q");
    double Toggled = 0;
    EXPECT_TRUE(WaitFor(
        [&] { return (Toggled = ChangedShare(Filled, Screenshot(Folder.Path, "wire"))) > 0.005; }, 30s))
        << "changed share " << Toggled;

    Shell("xdotool key q");
    double Restored = 1;
    EXPECT_TRUE(WaitFor(
        [&] { return (Restored = ChangedShare(Filled, Screenshot(Folder.Path, "again"))) < Toggled / 2; },
        30s))
        << "a second Q should restore the filled boxes: " << Restored << " of the picture still differs, "
        << Toggled << " after the first";
    EndWithEscape(Demo);
}

TEST_F(DemoTest, PauseHoldsTheSceneStepAdvancesItOnceAndTheCameraStillMoves) {
    // Formation 2's boxes fall at the start: every step shows.
    std::ofstream(Folder.Path / "test.ini") << "[modes]\nfirst=2\n[main]\ndelay=1000\n";
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(MainWindow(Demo).empty());
    // Paused as soon as the window is there, while the raised boxes are still
    // in the air: later they may rest, and a step would show nothing. Waiting
    // for the scene first left them time to land on a machine busy enough to
    // make the screenshots slow (failed once with both cores kept busy).
    Shell("xdotool key p");
    ASSERT_TRUE(WaitFor([&] { return ShowsScene(Screenshot(Folder.Path, "running")); }, 60s));
    // Once the key has landed and the start-up hint has gone, two looks 2 s apart agree.
    const auto Still = [&](const std::string& Name) {
        TBgrImage First;
        EXPECT_TRUE(WaitFor(
            [&] {
                First = Screenshot(Folder.Path, Name);
                std::this_thread::sleep_for(2s);
                return ChangedShare(First, Screenshot(Folder.Path, Name)) == 0;
            },
            60s))
            << Name << ": the picture never stood still";
        return First;
    };
    const TBgrImage Paused = Still("paused");

    Shell("xdotool key o");
    double Stepped = 0;
    EXPECT_TRUE(
        WaitFor([&] { return (Stepped = ChangedShare(Paused, Screenshot(Folder.Path, "step"))) > 0; }, 30s))
        << "O should advance the falling boxes";
    const TBgrImage AfterStep = Still("stepped");
    EXPECT_GT(ChangedShare(Paused, AfterStep), 0.0) << "one step, then still again";

    // Frames are still drawn: the camera moves.
    Shell("xdotool keydown w");
    double Moved = 0;
    EXPECT_TRUE(
        WaitFor([&] { return (Moved = ChangedShare(AfterStep, Screenshot(Folder.Path, "w"))) > 0.01; }, 30s))
        << "W should move the camera while paused: " << Moved;
    Shell("xdotool keyup w");
    EndWithEscape(Demo);
}

TEST_F(DemoTest, F1AndF2OpenThePanelsInTheirCornersAndCloseThemAgain) {
    std::ofstream(Folder.Path / "test.ini") << "[modes]\nfirst=0\n[main]\ndelay=1000\n";
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(MainWindow(Demo).empty());
    ASSERT_TRUE(WaitFor([&] { return ShowsScene(Screenshot(Folder.Path, "scene")); }, 60s));
    WaitForHintGone("scene");
    // The top corners show the black sky until a panel covers them.
    const auto Corner = [&](const TBgrImage& Picture, bool Left) {
        return Cropped(Picture, Left ? 8 : Picture.Width - 308, Picture.Height - 108, 300, 100);
    };
    const auto Shown = [&](bool Left) {
        return [&, Left] { return LitShare(Corner(Screenshot(Folder.Path, "panels"), Left)) > 0.05; };
    };
    const TBgrImage Plain = Screenshot(Folder.Path, "plain");
    ASSERT_LT(LitShare(Corner(Plain, true)), 0.01);
    ASSERT_LT(LitShare(Corner(Plain, false)), 0.01);

    Shell("xdotool key F1");
    EXPECT_TRUE(WaitFor(Shown(true), 30s)) << "F1: the keys, top left";
    Shell("xdotool key F2");
    EXPECT_TRUE(WaitFor(Shown(false), 30s)) << "F2: the status, top right";
    Shell("xdotool key F1 F2");
    EXPECT_TRUE(WaitFor([&] { return !Shown(true)() && !Shown(false)(); }, 30s)) << "both closed again";
    EndWithEscape(Demo);
}

TEST_F(DemoTest, HoldKeepsADigitChosenFormationPastTheDelay) {
    // A switch every 2 s would rebuild the boxes again and again; held, the wall settles.
    std::ofstream(Folder.Path / "test.ini") << "[modes]\nfirst=0\nsecond=1\n[main]\ndelay=2\n";
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(MainWindow(Demo).empty());
    ASSERT_TRUE(WaitFor([&] { return ShowsScene(Screenshot(Folder.Path, "scene")); }, 60s));
    Shell("xdotool key h 4");
    const TBgrImage Held = Settled("held");
    // A switch builds another formation: far more of the picture changes
    // than the rubble's last slow moves do (a switch changes 8.6 % by the
    // first look; the rubble 0.01 %, but 2.1 % once with both cores busy,
    // when the demo's slow frames made the wall look settled too early).
    constexpr double Switched = 0.05;
    std::this_thread::sleep_for(3s);  // longer than the delay: a switch would show
    const double Later = ChangedShare(Held, Screenshot(Folder.Path, "later"));
    EXPECT_LT(Later, Switched) << "no switch while held";
    Shell("xdotool key h");
    double Released = 0;
    EXPECT_TRUE(WaitFor(
        [&] { return (Released = ChangedShare(Held, Screenshot(Folder.Path, "released"))) > Switched; }, 30s))
        << "released, the switch comes back: " << Released << " changed";
    EndWithEscape(Demo);
}

TEST_F(DemoTest, LeftDragLiftsABoxOffTheWallAndAQuickOneThrowsIt) {
    std::ofstream(Folder.Path / "test.ini") << "[modes]\nfirst=3\n[main]\ndelay=1000\n";
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(MainWindow(Demo).empty());
    ASSERT_TRUE(WaitFor([&] { return ShowsScene(Screenshot(Folder.Path, "wall")); }, 60s));
    // Stopped at once, before the beams reach the wall: the wall's top edge in a column left of
    // the middle, where the beams fall and would strike the held box (they no longer pass through).
    Shell("xdotool key p");
    const TBgrImage Wall = Settled("wall");
    const uint32_t Column = Wall.Width * 3 / 10;
    const auto Lit = [](const TBgrImage& Picture, uint32_t X, uint32_t Y) {
        const size_t P = (size_t(Picture.Height - 1 - Y) * Picture.Width + X) * 3;
        return std::max({Picture.Pixels[P], Picture.Pixels[P + 1], Picture.Pixels[P + 2]}) > 150;
    };
    uint32_t Top = 0;
    while (Top < Wall.Height && !Lit(Wall, Column, Top)) ++Top;
    ASSERT_LT(Top, Wall.Height * 9 / 10) << "no wall in the column";
    const uint32_t LiftedY = Top - 80;
    ASSERT_FALSE(Lit(Wall, Column, LiftedY));

    // Picked just under the top edge, pulled 80 pixels up, and let run.
    Shell("xdotool mousemove " + std::to_string(Column) + " " + std::to_string(Top + 4) + " mousedown 1");
    Shell("xdotool mousemove " + std::to_string(Column) + " " + std::to_string(LiftedY + 4));
    Shell("xdotool key p");
    const auto NearAbove = [&](const TBgrImage& Picture) {
        for (uint32_t Y = LiftedY - 15; Y < LiftedY + 25; ++Y)
            for (uint32_t X = Column - 20; X < Column + 20; ++X)
                if (Lit(Picture, X, Y)) return true;
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return NearAbove(Screenshot(Folder.Path, "lifted")); }, 30s))
        << "the picked box hangs under the cursor";

    // A quick drag sideways and up, then let go: it flies off.
    Shell("xdotool mousemove --sync " + std::to_string(Column + 200) + " " + std::to_string(LiftedY - 100) +
          " mouseup 1");
    EXPECT_TRUE(WaitFor([&] { return !NearAbove(Screenshot(Folder.Path, "thrown")); }, 30s))
        << "let go, the box leaves the place it was held";
    EndWithEscape(Demo);
}

TEST_F(DemoTest, HelpAndVersionAnswerWithoutADisplay) {
    struct Case {
        const char* Option;
        const char* Begins;
    };
    for (const Case& C : {Case{"--help", "Usage: Tolvern06 [options]\n"},
                          Case{"-h", "Usage: Tolvern06 [options]\n"}, Case{"--version", "Tolvern06 1.0\n"}}) {
        TDemo Demo(Folder.Path, {{"DISPLAY", std::nullopt}}, {C.Option});
        EXPECT_EQ(Demo.WaitExit(30s), 0) << C.Option << ": " << Demo.Stderr();
        EXPECT_EQ(0u, Demo.Stdout().rfind(C.Begins, 0)) << C.Option << ": " << Demo.Stdout();
        EXPECT_EQ("", Demo.Stderr()) << C.Option;
    }
}

TEST_F(DemoTest, HeadlessRunsPrintTheSameLineInEveryProcess) {
    for (int Mode = 0; Mode < 5; ++Mode) {
        const std::vector<std::string> Arguments = {"--headless", "--frames", "600", "--first",
                                                    std::to_string(Mode)};
        std::string Lines[2];
        for (std::string& Line : Lines) {
            TDemo Demo(Folder.Path, {{"DISPLAY", std::nullopt}}, Arguments);
            EXPECT_EQ(Demo.WaitExit(240s), 0) << "formation " << Mode << ": " << Demo.Stderr();
            Line = Demo.Stdout();
        }
        unsigned long Steps = 0;
        char Hash[17] = {};
        EXPECT_EQ(2, std::sscanf(Lines[0].c_str(), "frames 600 steps %lu hash %16[0-9a-f]\n", &Steps, Hash))
            << "formation " << Mode << ": " << Lines[0];
        EXPECT_EQ(16u, std::string(Hash).size()) << Lines[0];
        EXPECT_LE(Steps, 600u) << Lines[0];
        EXPECT_EQ(Lines[0], Lines[1]) << "formation " << Mode;
    }
}

TEST_F(DemoTest, ABadCommandLineEndsWithStatusTwoBeforeAnyWindow) {
    struct Case {
        std::vector<std::string> Arguments;
        const char* Message;
    };
    const Case Cases[] = {
        {{"--bogus"}, "Tolvern06: unknown option '--bogus' (see Tolvern06 --help)\n"},
        {{"--first", "9"}, "Tolvern06: --first: formation 9 is not one of 0 to 4 (see Tolvern06 --help)\n"},
        {{"--headless", "--frames", "5", "--png-dir", "x"},
         "Tolvern06: --headless draws nothing, so --png-dir does not go with it (see Tolvern06 --help)\n"},
        {{"--headless"}, "Tolvern06: --headless needs --frames N or --replay FILE (see Tolvern06 --help)\n"},
        {{"--replay", "/nonexistent.rec"}, "Tolvern06: --replay: '/nonexistent.rec' does not exist\n"},
        {{"--replay", "/dev/null"}, "Tolvern06: --replay: '/dev/null' is not a file\n"},
        {{"--settings", "/nonexistent.ini"},
         "Tolvern06: --settings: cannot read the file '/nonexistent.ini' (see Tolvern06 --help)\n"},
    };
    for (const Case& C : Cases) {
        TDemo Demo(Folder.Path, {}, C.Arguments);
        EXPECT_EQ(Demo.WaitExit(30s), 2) << C.Message;
        EXPECT_EQ(C.Message, Demo.Stderr());
        EXPECT_EQ("", Demo.Stdout());
        EXPECT_TRUE(VisibleWindowsNamed(DemoWindowName).empty()) << C.Message;
    }
}

// The PNG files of a folder by name, each with its bytes.
std::map<std::string, std::string> PngFiles(const fs::path& Folder) {
    std::map<std::string, std::string> Files;
    for (const auto& Entry : fs::directory_iterator(Folder)) {
        std::ifstream In(Entry.path(), std::ios::binary);
        Files[Entry.path().filename().string()] = {std::istreambuf_iterator<char>(In), {}};
    }
    return Files;
}

TEST_F(DemoTest, ARecordedRunReplaysHeadlessAndWindowedToTheSameStateAndPictures) {
    std::ofstream(Folder.Path / "test.ini") << "[modes]\nfirst=2\nsecond=0\n[main]\ndelay=5\n";
    const std::string Recording = (Folder.Path / "run.rec").string();
    const auto Frames = [&](const std::string& Name) { return (Folder.Path / Name).string(); };
    const std::vector<std::string> Pictures = {"--windowed=640x360", "--png-every", "15", "--png-dir"};
    const auto With = [](std::vector<std::string> Arguments, const std::vector<std::string>& More) {
        Arguments.insert(Arguments.end(), More.begin(), More.end());
        return Arguments;
    };
    std::string Line;
    {
        TDemo Demo(Folder.Path, {}, With(Pictures, {Frames("recorded"), "--record", Recording}));
        const std::string Id = MainWindow(Demo);
        ASSERT_FALSE(Id.empty());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(Frames("recorded") + "/frame_000030.png"); }, 60s));
        // Frames of every length: stalls, keys held and released, a box dragged, a rebuild, new lights.
        const auto Stall = [&] {
            Demo.Signal(SIGSTOP);
            std::this_thread::sleep_for(300ms);
            Demo.Signal(SIGCONT);
        };
        Stall();
        Shell("xdotool keydown w sleep 0.4 keyup w key l");
        Stall();
        Shell("xdotool mousemove --window " + Id + " 320 200 mousedown 1 sleep 0.3 mousemove --window " + Id +
              " 360 120 sleep 0.3 mouseup 1");
        Shell("xdotool key 2 key d");
        Stall();
        // On past the automatic switch at 5 s.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(Frames("recorded") + "/frame_000450.png"); }, 120s));
        EndWithEscape(Demo);
        Line = Demo.Stdout();
    }
    unsigned long Count = 0;
    ASSERT_EQ(1, std::sscanf(Line.c_str(), "frames %lu steps", &Count)) << Line;

    TDemo Headless(Folder.Path, {{"DISPLAY", std::nullopt}}, {"--headless", "--replay", Recording});
    EXPECT_EQ(Headless.WaitExit(240s), 0) << Headless.Stderr();
    EXPECT_EQ(Line, Headless.Stdout());

    for (const char* Replay : {"replayed", "again"}) {
        TDemo Demo(Folder.Path, {}, With(Pictures, {Frames(Replay), "--replay", Recording}));
        EXPECT_EQ(Demo.WaitExit(300s), 0) << Demo.Stderr();
        EXPECT_EQ(Line, Demo.Stdout()) << Replay;
    }
    const auto Recorded = PngFiles(Frames("recorded"));
    EXPECT_EQ(Count / 15, Recorded.size());
    EXPECT_TRUE(Recorded == PngFiles(Frames("replayed"))) << "the replay draws what the run drew";
    EXPECT_TRUE(PngFiles(Frames("replayed")) == PngFiles(Frames("again")));
}

TEST_F(DemoTest, WindowedRunsInANormalWindowOfTheGivenSize) {
    TDemo Demo(Folder.Path, {}, {"--windowed=800x600", "--first", "4", "--delay", "1000"});
    const std::string Id = MainWindow(Demo);
    ASSERT_FALSE(Id.empty());
    EXPECT_TRUE(WaitFor([&] { return WindowSize(Id) == std::make_pair(800, 600); }, 60s))
        << WindowSize(Id).first << " x " << WindowSize(Id).second;
    EXPECT_TRUE(WaitFor([&] { return ShowsScene(Screenshot(Folder.Path, "windowed", Id)); }, 60s));
    EndWithEscape(Demo);
}

TEST_F(DemoTest, StartsWithoutSettingsFile) {
    fs::remove(Folder.Path / "test.ini");
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(MainWindow(Demo).empty());
    EndWithEscape(Demo);
}

TEST_F(DemoTest, MissingTextureEndsWithAnErrorNamingTheFile) {
    for (const char* Name : {"white.png", "crate0_diffuse.png"}) {
        SCOPED_TRACE(Name);
        TRuntimeFolder Broken;
        fs::remove(Broken.Path / "textures" / Name);
        TDemo Demo(Broken.Path);
        // Started from a desktop launcher nobody sees stderr: a box says it too.
        const std::string Box = Demo.Window(ErrorBoxName);
        ASSERT_FALSE(Box.empty()) << "no \"" << ErrorBoxName << "\" box; stderr: " << Demo.Stderr();
        TypeInto(Box, "Return");
        EXPECT_EQ(Demo.WaitExit(30s), 1);
        const std::string Expected = "Tolvern06: LoadTexture: " + (Broken.Path / "textures" / Name).string() +
                                     ": cannot open: No such file or directory\n";
        EXPECT_EQ(Demo.Stderr(), Expected);
    }
}

TEST_F(DemoTest, MissingShaderFilesKeepItRunning) {
    fs::remove_all(Folder.Path / "shaders");
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(MainWindow(Demo).empty());
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(Demo.Ended()) << Demo.Stderr();
    EXPECT_TRUE(VisibleWindowsNamed("Shader Error").empty()) << "missing files show no box";
    EndWithEscape(Demo);
}

TEST_F(DemoTest, ShaderThatFailsToCompileShowsTheErrorBoxAndGoesOn) {
    std::ofstream(Folder.Path / "shaders" / "lighting.fglsl")
        << "#version 130\nvoid main() { this is not glsl }\n";
    TDemo Demo(Folder.Path);
    const std::string Box = Demo.Window("Shader Error");
    ASSERT_FALSE(Box.empty()) << "no \"Shader Error\" box; stderr: " << Demo.Stderr();
    EXPECT_NE(Demo.Stderr().find("FS:"), std::string::npos) << Demo.Stderr();

    ClickTheButton(Box);
    ASSERT_TRUE(WaitFor([] { return VisibleWindowsNamed("Shader Error").empty(); }, 60s));
    ASSERT_FALSE(MainWindow(Demo).empty());
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(Demo.Ended()) << Demo.Stderr();
    EndWithEscape(Demo);
}

// Failures before the demo runs: one line on stderr that names what is
// missing and what was found, status 1, and the same text in a box when a
// display is there to show one.
TEST_F(DemoTest, StartUpFailuresSayWhatIsMissing) {
    TPrivateDisplay WithoutGlx({"-extension", "GLX"});
    ASSERT_FALSE(WithoutGlx.Name.empty()) << "Xvfb did not start";
    struct TCase {
        const char* Name;
        TEnvironment Environment;
        std::string Says;
        bool Box;
    } Cases[] = {
        {"no display", {{"DISPLAY", std::nullopt}}, "no X display: DISPLAY is not set", false},
        {"display that is not there", {{"DISPLAY", ":4242"}}, "cannot open the X display \":4242\"", false},
        {"other video driver", {{"SDL_VIDEODRIVER", "dummy"}}, "needs SDL's x11 video driver", false},
        {"no GLX",
         {{"DISPLAY", WithoutGlx.Name}},
         "cannot create an OpenGL window: GLX is not supported",
         true},
        {"OpenGL 2.1",
         {{"MESA_GL_VERSION_OVERRIDE", "2.1"}},
         "OpenGL 3.0 or later is needed, the driver offers OpenGL \"2.1 Mesa",
         true},
        {"OpenGL 1.4",
         {{"MESA_GL_VERSION_OVERRIDE", "1.4"}},
         "OpenGL 3.0 or later is needed, the driver offers OpenGL \"1.4 Mesa",
         true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TDemo Demo(Folder.Path, Case.Environment);
        if (Case.Box) {
            const bool Private = Case.Environment[0].first == "DISPLAY";
            const TUsingDisplay Using(Private ? *Case.Environment[0].second : std::getenv("DISPLAY"));
            const std::string Box = Demo.Window(ErrorBoxName);
            EXPECT_FALSE(Box.empty()) << "no \"" << ErrorBoxName << "\" box; stderr: " << Demo.Stderr();
            if (!Box.empty()) TypeInto(Box, "Return");
        }
        EXPECT_EQ(Demo.WaitExit(60s), 1) << Demo.Stderr();
        const std::string Stderr = Demo.Stderr();
        EXPECT_NE(Stderr.find(Case.Says), std::string::npos) << Stderr;
        EXPECT_EQ(Stderr.rfind("Tolvern06: ", 0), 0u) << Stderr;
        EXPECT_EQ(std::count(Stderr.begin(), Stderr.end(), '\n'), 1) << "one line: " << Stderr;
    }
}

// The X connection lost or the window gone: one line, status 1, and nothing
// run after it (tearing GL and X down on a dead connection aborted).
TEST_F(DemoTest, XFailuresEndWithOneLineAndStatusOne) {
    struct TCase {
        const char* Name;
        std::function<void(const std::string& Window, TPrivateDisplay& Server)> Do;
        std::string Says;
    } Cases[] = {
        {"window killed", [](const std::string& W, TPrivateDisplay&) { Shell("xdotool windowkill " + W); },
         "lost the connection to the X display"},
        {"window destroyed",
         [](const std::string& W, TPrivateDisplay&) { Shell("xdotool windowclose " + W); },
         // Which request meets the gone window first (a core one, BadWindow or
         // BadDrawable, or GLX's, GLXBadDrawable) depends on where the frame is.
         "the X server refused a request: "},
        {"server gone", [](const std::string&, TPrivateDisplay& Server) { Server.Kill(); },
         "lost the connection to the X display"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TPrivateDisplay Server;
        ASSERT_FALSE(Server.Name.empty()) << "Xvfb did not start";
        TDemo Demo(Folder.Path, {{"DISPLAY", Server.Name}});
        {
            const TUsingDisplay Using(Server.Name);
            const std::string Window = Demo.Window(DemoWindowName);
            EXPECT_FALSE(Window.empty()) << Demo.Stderr();
            if (!Window.empty()) Case.Do(Window, Server);
        }
        EXPECT_EQ(Demo.WaitExit(30s), 1) << "no abort, no crash: " << Demo.Stderr();
        const std::string Stderr = Demo.Stderr();
        EXPECT_EQ(Stderr.rfind("Tolvern06: " + Case.Says, 0), 0u) << Stderr;
        EXPECT_EQ(std::count(Stderr.begin(), Stderr.end(), '\n'), 1) << "one line: " << Stderr;
    }
}

// A compile log of thousands of lines: the box shows what fits on the screen
// and says how many lines it left out; stderr has them all.
std::string ShaderWithErrors(int Count) {
    std::string Source = "#version 130\n";
    for (int I = 0; I < Count; ++I)
        Source += "void f" + std::to_string(I) + "() { undeclared_" + std::to_string(I) + " = 1; }\n";
    return Source + "void main() {}\n";
}

// The box's rectangle, its frame included under a window manager.
bool InsideTheScreen(const std::string& Box) {
    const std::string Info = Capture("xwininfo -frame -id " + Box + " 2>/dev/null");
    const int X = XwininfoField(Info, "Absolute upper-left X: ", -1);
    const int Y = XwininfoField(Info, "Absolute upper-left Y: ", -1);
    const auto [Width, Height] = WindowSize(Box);
    return X >= 0 && Y >= 0 && Width > 0 && X + Width <= 1280 && Y + Height <= 720;
}

TEST_F(DemoTest, ShaderErrorBoxFitsTheScreenAndClosesOnReturnOrEscape) {
    std::ofstream(Folder.Path / "shaders" / "lighting.fglsl") << ShaderWithErrors(3000);
    for (const char* Key : {"Return", "Escape"}) {
        SCOPED_TRACE(Key);
        TDemo Demo(Folder.Path);
        const std::string Box = Demo.Window("Shader Error");
        ASSERT_FALSE(Box.empty()) << "no \"Shader Error\" box; stderr: " << Demo.Stderr();
        EXPECT_TRUE(InsideTheScreen(Box)) << Capture("xwininfo -frame -id " + Box);
        const std::string Stderr = Demo.Stderr();
        EXPECT_NE(Stderr.find("undeclared_2999"), std::string::npos) << "the whole log on stderr";
        TypeInto(Box, Key);
        ASSERT_TRUE(WaitFor([] { return VisibleWindowsNamed("Shader Error").empty(); }, 60s));
        ASSERT_FALSE(MainWindow(Demo).empty());
        std::this_thread::sleep_for(1s);
        EXPECT_FALSE(Demo.Ended()) << "the Escape that closed the box stays with it";
        EndWithEscape(Demo);
    }
}

TEST_F(DemoTest, SignalsWhileTheShaderErrorBoxIsOpenEndTheProgram) {
    std::ofstream(Folder.Path / "shaders" / "lighting.fglsl") << ShaderWithErrors(10);
    for (int Signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(Signal);
        TDemo Demo(Folder.Path);
        ASSERT_FALSE(Demo.Window("Shader Error").empty()) << Demo.Stderr();
        Demo.Signal(Signal);
        EXPECT_EQ(Demo.WaitExit(30s), 0) << Demo.Stderr();
        EXPECT_TRUE(WaitFor([] { return VisibleWindowsNamed("Shader Error").empty(); }, 60s));
    }
}

// A window of the test's own that takes the keyboard focus from the demo.
class TOtherWindow {
public:
    TOtherWindow() : X(XOpenDisplay(nullptr)) {
        if (!X) return;
        Id = XCreateSimpleWindow(X, DefaultRootWindow(X), 0, 0, 200, 100, 0, 0, 0);
        XStoreName(X, Id, "other");
        XMapRaised(X, Id);
        XSync(X, False);
    }
    ~TOtherWindow() {
        if (X) XCloseDisplay(X);
    }
    TOtherWindow(const TOtherWindow&) = delete;
    TOtherWindow& operator=(const TOtherWindow&) = delete;

    std::string Name() const { return std::to_string(Id); }

private:
    Display* X;
    ::Window Id = 0;
};

// Gives Window the keyboard focus, as a user would: through the window manager when there is one.
void Focus(const std::string& Window) {
    Shell(std::string("xdotool ") + (UnderWindowManager() ? "windowactivate" : "windowfocus") + " --sync " +
          Window);
}

// Keys held while the focus goes elsewhere, and released there: no command
// runs, neither then nor when the focus comes back.
TEST_F(DemoTest, KeysReleasedInAnotherWindowDoNothing) {
    TDemo Demo(Folder.Path);
    const std::string Main = MainWindow(Demo);
    ASSERT_FALSE(Main.empty());
    Focus(Main);
    Shell("xdotool keydown Escape keydown q");
    TOtherWindow Other;
    Focus(Other.Name());
    Shell("xdotool keyup Escape keyup q");
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(Demo.Ended()) << "losing the focus released Escape in the demo";
    Focus(Main);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(Demo.Ended()) << "getting the focus back ran Escape";
    EndWithEscape(Demo);
}

// Under a window manager only (tests/under_openbox.sh).
class WindowManagerTest : public DemoTest {
protected:
    void SetUp() override {
        DemoTest::SetUp();
        ASSERT_TRUE(UnderWindowManager()) << "run these under a window manager (tests/under_openbox.sh)";
    }

    bool Fullscreen(const std::string& Window) {
        return Capture("xprop -id " + Window + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") !=
               std::string::npos;
    }
    bool Sized(const std::string& Window, int Width, int Height) {
        return WindowSize(Window) == std::make_pair(Width, Height);
    }
};

TEST_F(WindowManagerTest, FullscreenWithTheKeyboardFocusFromTheStart) {
    TDemo Demo(Folder.Path);
    const std::string Id = MainWindow(Demo);
    ASSERT_FALSE(Id.empty());
    EXPECT_TRUE(WaitFor([&] { return Fullscreen(Id); }, 60s)) << Capture("xprop -id " + Id);
    EXPECT_TRUE(WaitFor([&] { return Capture("xdotool getactivewindow") == Id + "\n"; }, 60s))
        << "active: " << Capture("xdotool getactivewindow");
    const std::string Info = Capture("xwininfo -id " + Id);
    EXPECT_NE(Info.find("Absolute upper-left X:  0\n"), std::string::npos) << Info;
    EXPECT_NE(Info.find("Absolute upper-left Y:  0\n"), std::string::npos) << Info;
    EXPECT_TRUE(Sized(Id, 1280, 720)) << Info;
    // No pointer over the window: the keys reach it through the focus alone.
    EndWithEscape(Demo);
}

// The window manager takes the window out of fullscreen, sizes it, then
// makes it fullscreen again: each time the picture is the whole scene at the
// window's size. A context left at the old size would show a corner of it
// (1280 x 720 drawn into 640 x 360) or fill a corner (the reverse).
TEST_F(WindowManagerTest, ResizeByTheWindowManagerKeepsThePictureWhole) {
    std::ofstream(Folder.Path / "test.ini") << "[modes]\nfirst=0\n[main]\ndelay=1000\n";
    TDemo Demo(Folder.Path);
    const std::string Id = MainWindow(Demo);
    ASSERT_FALSE(Id.empty());
    ASSERT_TRUE(WaitFor([&] { return Fullscreen(Id) && Sized(Id, 1280, 720); }, 60s));
    ASSERT_TRUE(WaitFor([&] { return ShowsScene(Screenshot(Folder.Path, "full", Id)); }, 60s));
    const TBgrImage Full = Settled("full", Id);
    const TBgrImage Corner = Cropped(Full, 0, 0, 640, 360);

    const long Remove = 0, Add = 1, Gravity = 1 | 0xF00;  // NorthWest, with x, y, width and height
    AskWindowManager(Id, "_NET_WM_STATE", {Remove, AtomNamed("_NET_WM_STATE_FULLSCREEN"), 0, 1, 0});
    AskWindowManager(Id, "_NET_MOVERESIZE_WINDOW", {Gravity, 200, 150, 640, 360});
    ASSERT_TRUE(WaitFor([&] { return !Fullscreen(Id) && Sized(Id, 640, 360); }, 60s))
        << Capture("xwininfo -id " + Id);
    double Whole = 0, Cut = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            const TBgrImage Small = Screenshot(Folder.Path, "small", Id);
            Whole = LayoutDifference(Small, Full);
            Cut = LayoutDifference(Small, Corner);
            return Whole < Cut / 2;
        },
        30s))
        << "640 x 360: " << Whole << " from the whole scene, " << Cut << " from its corner";

    AskWindowManager(Id, "_NET_WM_STATE", {Add, AtomNamed("_NET_WM_STATE_FULLSCREEN"), 0, 1, 0});
    ASSERT_TRUE(WaitFor([&] { return Fullscreen(Id) && Sized(Id, 1280, 720); }, 60s));
    double Again = 0;
    EXPECT_TRUE(WaitFor(
        [&] { return (Again = LayoutDifference(Screenshot(Folder.Path, "again", Id), Full)) < 12; }, 30s))
        << "fullscreen again: " << Again << " from the first picture";
    EndWithEscape(Demo);
}

TEST_F(WindowManagerTest, WindowedHasTheWindowManagersFrameAndFollowsAResize) {
    TDemo Demo(Folder.Path, {}, {"--windowed=640x360", "--delay", "1000"});
    const std::string Id = MainWindow(Demo);
    ASSERT_FALSE(Id.empty());
    ASSERT_TRUE(WaitFor([&] { return Sized(Id, 640, 360); }, 60s)) << Capture("xwininfo -id " + Id);
    EXPECT_FALSE(Fullscreen(Id));
    // Openbox puts a title bar on a framed window and says how big the frame is.
    const std::string Extents = Capture("xprop -id " + Id + " _NET_FRAME_EXTENTS");
    EXPECT_EQ(std::string::npos, Extents.find("= 0, 0, 0, 0")) << Extents;
    EXPECT_NE(std::string::npos, Extents.find("=")) << Extents;

    const long Gravity = 1 | 0xF00;  // NorthWest, with x, y, width and height
    AskWindowManager(Id, "_NET_MOVERESIZE_WINDOW", {Gravity, 100, 80, 900, 500});
    ASSERT_TRUE(WaitFor([&] { return Sized(Id, 900, 500); }, 60s)) << Capture("xwininfo -id " + Id);
    EXPECT_TRUE(WaitFor([&] { return ShowsScene(Screenshot(Folder.Path, "resized", Id)); }, 60s))
        << "the picture follows the new size";
    EndWithEscape(Demo);
}
