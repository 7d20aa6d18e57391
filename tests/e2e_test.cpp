// The built program under X: started from a runtime folder, steered with
// xdotool, looked at through screenshots.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scenario/Tolvern_Texture.h"
#include "tests/demo_process.h"
#include "tests/display_input_lock.h"

using namespace demo_process;

namespace {

TBgrImage Screenshot(const fs::path& Folder, const std::string& Name) {
    const fs::path File = Folder / (Name + ".png");
    Shell("import -window root " + File.string());
    return ReadPngBgr(File.string());
}

// Share of pixels that differ clearly between two pictures of the same size.
double ChangedShare(const TBgrImage& A, const TBgrImage& B) {
    if (A.Pixels.size() != B.Pixels.size() || A.Pixels.empty())
        return 1.0;
    size_t Changed = 0;
    for (size_t P = 0; P < A.Pixels.size(); P += 3)
        for (int C = 0; C < 3; ++C)
            if (std::abs(int(A.Pixels[P + C]) - int(B.Pixels[P + C])) > 24) {
                ++Changed;
                break;
            }
    return double(Changed) / double(A.Pixels.size() / 3);
}

// Share of pixels with some light in them.
double LitShare(const TBgrImage& Picture) {
    size_t Lit = 0;
    for (size_t P = 0; P < Picture.Pixels.size(); P += 3)
        Lit += std::max({Picture.Pixels[P], Picture.Pixels[P + 1], Picture.Pixels[P + 2]}) > 30;
    return Picture.Pixels.empty() ? 0 : double(Lit) / double(Picture.Pixels.size() / 3);
}

// Colours told apart at four bits per channel.
size_t DistinctColours(const TBgrImage& Picture) {
    std::vector<bool> Seen(1 << 12);
    for (size_t P = 0; P < Picture.Pixels.size(); P += 3)
        Seen[(Picture.Pixels[P] >> 4) << 8 | (Picture.Pixels[P + 1] >> 4) << 4 | (Picture.Pixels[P + 2] >> 4)] = true;
    return size_t(std::count(Seen.begin(), Seen.end(), true));
}

// Lit boxes on a textured ground: light over much of the screen, in many
// colours (the clear colour before the first frame is a single one).
bool ShowsScene(const TBgrImage& Picture) {
    return LitShare(Picture) > 0.3 && DistinctColours(Picture) > 100;
}

void SendCloseRequest(const std::string& WindowId) {
    Display* X = XOpenDisplay(nullptr);
    ASSERT_NE(X, nullptr);
    XEvent Event{};
    Event.xclient.type = ClientMessage;
    Event.xclient.window = std::stoul(WindowId);
    Event.xclient.message_type = XInternAtom(X, "WM_PROTOCOLS", False);
    Event.xclient.format = 32;
    Event.xclient.data.l[0] = long(XInternAtom(X, "WM_DELETE_WINDOW", False));
    Event.xclient.data.l[1] = CurrentTime;
    XSendEvent(X, Event.xclient.window, False, NoEventMask, &Event);
    XCloseDisplay(X);
}

// Xvfb resets itself whenever its last client leaves, and a program that
// connects during the reset finds no display. One connection held for the
// whole run keeps the server up between the programs the tests start.
class TDisplayKeeper : public ::testing::Environment {
public:
    void SetUp() override {
        // The server may be in the middle of such a reset right now.
        WaitFor([this] { return (Keeper = XOpenDisplay(nullptr)) != nullptr; }, 10s);
    }
    void TearDown() override {
        if (Keeper)
            XCloseDisplay(Keeper);
    }

private:
    Display* Keeper = nullptr;
};

const auto* const DisplayKeeper = ::testing::AddGlobalTestEnvironment(new TDisplayKeeper);

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        AssertDisplayReachable();
    }

    // Waits for the main window and puts the pointer over it, so keys reach it.
    std::string MainWindow(TDemo& Demo) {
        const std::string Id = Demo.Window(DemoWindowName);
        if (Id.empty())
            ADD_FAILURE() << "no window \"" << DemoWindowName << "\"; stderr: " << Demo.Stderr();
        else
            Shell("xdotool mousemove --window " + Id + " 40 40");
        return Id;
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
    // Formation 0 and no automatic switch keep the picture calm apart from Q.
    std::ofstream(Folder.Path / "test.ini") << "[modes]\nfirst=0\n[main]\ndelay=1000\n";
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(MainWindow(Demo).empty());
    ASSERT_TRUE(WaitFor([&] { return ShowsScene(Screenshot(Folder.Path, "filled")); }, 60s));
    std::this_thread::sleep_for(1s);
    const TBgrImage Filled = Screenshot(Folder.Path, "filled");

    // The boxes cover only a few percent of the screen; as lines, most of that changes.
    Shell("xdotool key q");
    double Toggled = 0;
    EXPECT_TRUE(WaitFor([&] { return (Toggled = ChangedShare(Filled, Screenshot(Folder.Path, "wire"))) > 0.005; }, 30s))
        << "changed share " << Toggled;

    Shell("xdotool key q");
    double Restored = 1;
    EXPECT_TRUE(WaitFor([&] { return (Restored = ChangedShare(Filled, Screenshot(Folder.Path, "again"))) < Toggled / 2; }, 30s))
        << "a second Q should restore the filled boxes: " << Restored << " of the picture still differs, "
        << Toggled << " after the first";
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
        EXPECT_EQ(Demo.WaitExit(30s), 1);
        EXPECT_NE(Demo.Stderr().find((Broken.Path / "textures" / Name).string()), std::string::npos)
            << Demo.Stderr();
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
    std::ofstream(Folder.Path / "shaders" / "lighting.fglsl") << "#version 130\nvoid main() { this is not glsl }\n";
    TDemo Demo(Folder.Path);
    const std::string Box = Demo.Window("Shader Error");
    ASSERT_FALSE(Box.empty()) << "no \"Shader Error\" box; stderr: " << Demo.Stderr();
    EXPECT_NE(Demo.Stderr().find("FS:"), std::string::npos) << Demo.Stderr();

    ClickTheButton(Box);
    ASSERT_TRUE(WaitFor([] { return VisibleWindowsNamed("Shader Error").empty(); }, 10s));
    ASSERT_FALSE(MainWindow(Demo).empty());
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(Demo.Ended()) << Demo.Stderr();
    EndWithEscape(Demo);
}
