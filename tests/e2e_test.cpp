// The built program under X: started from a runtime folder, steered with
// xdotool, looked at through screenshots.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scenario/Tolvern_Texture.h"
#include "tests/display_input_lock.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path BuiltFolder = TOLVERN_BIN_DIR;
const std::string DemoWindowName = " Tolvern 06";

void Shell(const std::string& Command) {
    ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
}

// A window's name: the UTF-8 _NET_WM_NAME when set, else WM_NAME. SDL's
// message box sets only the first, which xdotool's search does not see.
std::string WindowName(Display* X, ::Window W) {
    Atom Type;
    int Format;
    unsigned long Count, After;
    unsigned char* Data = nullptr;
    std::string Name;
    if (XGetWindowProperty(X, W, XInternAtom(X, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(X, "UTF8_STRING", False), &Type, &Format, &Count, &After,
                           &Data) == Success && Data) {
        Name.assign(reinterpret_cast<char*>(Data), Count);
        XFree(Data);
        return Name;
    }
    char* Plain = nullptr;
    if (XFetchName(X, W, &Plain) && Plain) {
        Name = Plain;
        XFree(Plain);
    }
    return Name;
}

// Every mapped top-level window whose name is exactly Name, as decimal ids.
std::vector<std::string> VisibleWindowsNamed(const std::string& Name) {
    std::vector<std::string> Found;
    Display* X = XOpenDisplay(nullptr);
    if (!X)
        return Found;
    ::Window Root, Parent, *Children = nullptr;
    unsigned int Count = 0;
    if (XQueryTree(X, DefaultRootWindow(X), &Root, &Parent, &Children, &Count)) {
        for (unsigned int I = 0; I < Count; ++I) {
            XWindowAttributes Attributes;
            if (XGetWindowAttributes(X, Children[I], &Attributes) && Attributes.map_state == IsViewable &&
                WindowName(X, Children[I]) == Name)
                Found.push_back(std::to_string(Children[I]));
        }
        XFree(Children);
    }
    XCloseDisplay(X);
    return Found;
}

std::pair<int, int> WindowSize(const std::string& Id) {
    Display* X = XOpenDisplay(nullptr);
    XWindowAttributes Attributes{};
    if (X) {
        XGetWindowAttributes(X, std::stoul(Id), &Attributes);
        XCloseDisplay(X);
    }
    return {Attributes.width, Attributes.height};
}

bool WaitFor(const std::function<bool()>& Condition, std::chrono::seconds Timeout) {
    const auto End = std::chrono::steady_clock::now() + Timeout;
    while (std::chrono::steady_clock::now() < End) {
        if (Condition())
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return Condition();
}

// The runtime folder laid out by the build, copied so a test can change it.
struct TRuntimeFolder {
    TRuntimeFolder() {
        for (const char* Entry : {"Tolvern06", "test.ini", "shaders", "textures"})
            fs::copy(BuiltFolder / Entry, Path / Entry, fs::copy_options::recursive);
    }

    TTempFolder Temp{"tolvern_e2e"};
    const fs::path Path = Temp.Path();
};

// One run of the program; killed if a test leaves it running.
class TDemo {
public:
    explicit TDemo(const fs::path& Folder) : ErrorFile(Folder / "stderr.txt") {
        const std::string Program = (Folder / "Tolvern06").string();
        Pid = fork();
        if (Pid == 0) {
            if (!freopen(ErrorFile.c_str(), "w", stderr))
                _exit(127);
            execl(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TDemo() {
        if (!ExitStatus) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
    TDemo(const TDemo&) = delete;
    TDemo& operator=(const TDemo&) = delete;

    bool Running() { return !Poll(); }

    // The exit status, or nothing if still running after Timeout; a signal counts as 128 + its number.
    std::optional<int> WaitExit(std::chrono::seconds Timeout) {
        WaitFor([this] { return Poll(); }, Timeout);
        return ExitStatus;
    }

    std::string Stderr() const {
        std::ifstream In(ErrorFile);
        return {std::istreambuf_iterator<char>(In), {}};
    }

    // Waits for the main window and puts the pointer over it, so keys reach it.
    std::string Window() {
        std::string Id;
        const bool Shown = WaitFor(
            [&] {
                const auto Found = VisibleWindowsNamed(DemoWindowName);
                Id = Found.empty() ? "" : Found.front();
                return !Id.empty() || Poll();
            },
            30s);
        if (!Shown || Id.empty())
            ADD_FAILURE() << "no window \"" << DemoWindowName << "\"; stderr: " << Stderr();
        else
            Shell("xdotool mousemove --window " + Id + " 40 40");
        return Id;
    }

    pid_t Pid;

private:
    bool Poll() {
        int Raw = 0;
        if (!ExitStatus && waitpid(Pid, &Raw, WNOHANG) == Pid)
            ExitStatus = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
        return ExitStatus.has_value();
    }

    fs::path ErrorFile;
    std::optional<int> ExitStatus;
};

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
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display (run under xvfb-run)";
        ASSERT_EQ(std::system("xdotool getdisplaygeometry >/dev/null 2>&1"), 0) << "cannot reach the X display";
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
    ASSERT_FALSE(Demo.Window().empty());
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
        const std::string Id = Demo.Window();
        ASSERT_FALSE(Id.empty());
        Close(Id);
        EXPECT_EQ(Demo.WaitExit(30s), 0) << Demo.Stderr();
        EXPECT_EQ(Demo.Stderr(), "");
    }
}

TEST_F(DemoTest, ShowsLitColouredBoxesOnATexturedGround) {
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(Demo.Window().empty());
    TBgrImage Picture;
    EXPECT_TRUE(WaitFor([&] { return ShowsScene(Picture = Screenshot(Folder.Path, "scene")); }, 60s))
        << "lit share " << LitShare(Picture) << ", " << DistinctColours(Picture) << " colours";
    EndWithEscape(Demo);
}

TEST_F(DemoTest, QTogglesTheWireDisplayAndBack) {
    // Formation 0 and no automatic switch keep the picture calm apart from Q.
    std::ofstream(Folder.Path / "test.ini") << "[modes]\nfirst=0\n[main]\ndelay=1000\n";
    TDemo Demo(Folder.Path);
    ASSERT_FALSE(Demo.Window().empty());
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
    ASSERT_FALSE(Demo.Window().empty());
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
    ASSERT_FALSE(Demo.Window().empty());
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(Demo.Running());
    EXPECT_TRUE(VisibleWindowsNamed("Shader Error").empty()) << "missing files show no box";
    EndWithEscape(Demo);
}

TEST_F(DemoTest, ShaderThatFailsToCompileShowsTheErrorBoxAndGoesOn) {
    std::ofstream(Folder.Path / "shaders" / "lighting.fglsl") << "#version 130\nvoid main() { this is not glsl }\n";
    TDemo Demo(Folder.Path);
    std::string Box;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto Found = VisibleWindowsNamed("Shader Error");
            Box = Found.empty() ? "" : Found.front();
            return !Box.empty() || !Demo.Running();
        },
        30s))
        << "no \"Shader Error\" box; stderr: " << Demo.Stderr();
    ASSERT_FALSE(Box.empty()) << Demo.Stderr();
    EXPECT_NE(Demo.Stderr().find("FS:"), std::string::npos) << Demo.Stderr();

    // The box's one button sits at the middle of its bottom edge.
    const auto [Width, Height] = WindowSize(Box);
    Shell("xdotool mousemove --window " + Box + " " + std::to_string(Width / 2) + " " +
          std::to_string(Height - 24) + " click 1");
    ASSERT_TRUE(WaitFor([] { return VisibleWindowsNamed("Shader Error").empty(); }, 10s));
    ASSERT_FALSE(Demo.Window().empty());
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(Demo.Running());
    EndWithEscape(Demo);
}
