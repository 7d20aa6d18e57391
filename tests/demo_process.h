#pragma once
// The built program run from a copy of its runtime folder on the test's X
// display, with its stderr kept and its windows found by exact name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/temp_folder.h"
#include "tests/test_paths.h"

namespace demo_process {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The name of the program's main window, and of the box that reports an error that ends it.
inline const std::string DemoWindowName = " Tolvern 06";
inline const std::string ErrorBoxName = "Tolvern06";

// Set (to its name) when the tests run under a window manager.
inline bool UnderWindowManager() {
    const char* Name = std::getenv("TOLVERN_WINDOW_MANAGER");
    return Name && *Name;
}

inline void Shell(const std::string& Command) { ASSERT_EQ(std::system(Command.c_str()), 0) << Command; }

// Fails the calling test when there is no X display to run the program on.
inline void AssertDisplayReachable() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display (run under xvfb-run)";
    ASSERT_EQ(std::system("xdotool getdisplaygeometry >/dev/null 2>&1"), 0) << "cannot reach the X display";
}

inline std::string Capture(const std::string& Command) {
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
    std::string Out;
    char Buffer[512];
    while (Pipe && fgets(Buffer, sizeof Buffer, Pipe.get())) Out += Buffer;
    return Out;
}

inline bool WaitFor(const std::function<bool()>& Condition, std::chrono::seconds Timeout) {
    const auto End = std::chrono::steady_clock::now() + Timeout;
    while (std::chrono::steady_clock::now() < End) {
        if (Condition()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return Condition();
}

// xdotool's search misses SDL's message box (it has no class), so the whole
// window tree is listed and the names compared exactly.
inline std::vector<std::string> VisibleWindowsNamed(const std::string& Name) {
    std::vector<std::string> Found;
    const std::string Quoted = " \"" + Name + "\": ";
    std::istringstream Tree(Capture("xwininfo -root -tree 2>/dev/null"));
    for (std::string Line; std::getline(Tree, Line);) {
        const auto Id = Line.find("0x");
        if (Id == std::string::npos || Line.find(Quoted) != Line.find(' ', Id)) continue;
        const std::string Window = Line.substr(Id, Line.find(' ', Id) - Id);
        if (Capture("xwininfo -id " + Window + " 2>/dev/null").find("IsViewable") != std::string::npos)
            Found.push_back(std::to_string(std::stoul(Window, nullptr, 16)));
    }
    return Found;
}

// The number after Key in xwininfo's output Info, or Missing.
inline int XwininfoField(const std::string& Info, const std::string& Key, int Missing) {
    const auto At = Info.find(Key);
    return At == std::string::npos ? Missing : std::stoi(Info.substr(At + Key.size()));
}

// The width and height xwininfo gives for a window, 0 where it gives none.
inline std::pair<int, int> WindowSize(const std::string& Window) {
    const std::string Info = Capture("xwininfo -id " + Window + " 2>/dev/null");
    return {XwininfoField(Info, "Width: ", 0), XwininfoField(Info, "Height: ", 0)};
}

// The window that has the keyboard focus (xdotool's number), or "".
inline std::string FocusedWindow() {
    std::string Id = Capture("xdotool getwindowfocus 2>/dev/null");
    return Id.substr(0, Id.find('\n'));
}

// Types Key into a window: under a window manager once the window has the
// keyboard focus (a box gets it when shown); without one, keys go to the
// window under the pointer while a box is open, so the pointer is put there.
inline void TypeInto(const std::string& Window, const std::string& Key) {
    if (!UnderWindowManager()) {
        Shell("xdotool mousemove --window " + Window + " 10 10 key " + Key);
        return;
    }
    ASSERT_TRUE(WaitFor([&] { return FocusedWindow() == Window; }, std::chrono::seconds(60)))
        << "window " << Window << " never got the keyboard focus";
    Shell("xdotool key " + Key);
}

// Clicks the one button of an SDL message box, at the middle of its bottom edge.
inline void ClickTheButton(const std::string& Box) {
    const auto [Width, Height] = WindowSize(Box);
    ASSERT_GT(Width, 0) << "no size for window " << Box;
    Shell("xdotool mousemove --window " + Box + " " + std::to_string(Width / 2) + " " +
          std::to_string(Height - 24) + " click 1");
}

// An X server of the test's own (Xvfb with Arguments added), for what the
// shared one must not suffer: being killed, or running without GLX.
class TPrivateDisplay {
public:
    explicit TPrivateDisplay(const std::vector<std::string>& Arguments = {}) {
        int Pipe[2];
        if (pipe(Pipe) != 0) return;
        Pid = fork();
        if (Pid == 0) {
            close(Pipe[0]);
            std::vector<std::string> Words = {"Xvfb",     "-displayfd", std::to_string(Pipe[1]),
                                              "-screen",  "0",          "1280x720x24",
                                              "-noreset", "-nolisten",  "tcp"};
            Words.insert(Words.end(), Arguments.begin(), Arguments.end());
            std::vector<char*> Argv;
            for (std::string& Word : Words) Argv.push_back(Word.data());
            Argv.push_back(nullptr);
            if (freopen("/dev/null", "w", stderr)) execvp("Xvfb", Argv.data());
            _exit(127);
        }
        close(Pipe[1]);
        // The server writes its display number, then a newline, once it accepts
        // connections; closing the pipe before the newline would make it fail.
        std::string Number;
        char Byte = 0;
        while (read(Pipe[0], &Byte, 1) == 1 && Byte != '\n') Number += Byte;
        close(Pipe[0]);
        if (!Number.empty()) Name = ":" + Number;
        const std::string Probe = "xdpyinfo -display " + Name + " >/dev/null 2>&1";
        if (!Name.empty() &&
            !WaitFor([&] { return std::system(Probe.c_str()) == 0; }, std::chrono::seconds(60)))
            Name.clear();
    }
    ~TPrivateDisplay() { Kill(SIGTERM); }
    TPrivateDisplay(const TPrivateDisplay&) = delete;
    TPrivateDisplay& operator=(const TPrivateDisplay&) = delete;

    // Ends the server at once, as a crash would; the destructor lets it clean up.
    void Kill(int Signal = SIGKILL) {
        if (Pid > 0) {
            kill(Pid, Signal);
            waitpid(Pid, nullptr, 0);
        }
        Pid = -1;
    }

    std::string Name;  // ":N", empty when the server did not start

private:
    pid_t Pid = -1;
};

// The helpers' X commands (xdotool, xwininfo) talk to another display while this lives.
class TUsingDisplay {
public:
    explicit TUsingDisplay(const std::string& Name)
        : Old(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") {
        setenv("DISPLAY", Name.c_str(), 1);
    }
    ~TUsingDisplay() { setenv("DISPLAY", Old.c_str(), 1); }
    TUsingDisplay(const TUsingDisplay&) = delete;
    TUsingDisplay& operator=(const TUsingDisplay&) = delete;

private:
    std::string Old;
};

// The build's runtime folder, copied so a test can change its files.
struct TRuntimeFolder {
    TRuntimeFolder() {
        for (const char* Entry : {"Tolvern06", "test.ini", "shaders", "textures"})
            fs::copy(fs::path(BinDir) / Entry, Path / Entry, fs::copy_options::recursive);
    }

    TTempFolder Temp{"tolvern_run"};
    const fs::path Path = Temp.Path();
};

// Environment changes for one run: a variable set to a value, or removed.
using TEnvironment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// One run of the program in a process group of its own (its message boxes are
// shown by a child process); the group is killed if the test ends while it runs.
class TDemo {
public:
    explicit TDemo(const fs::path& Folder, const TEnvironment& Environment = {},
                   const std::vector<std::string>& Arguments = {})
        : ErrorFile(Folder / "stderr.txt"), OutputFile(Folder / "stdout.txt") {
        const std::string Program = (Folder / "Tolvern06").string();
        std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
        for (const std::string& Argument : Arguments) Argv.push_back(const_cast<char*>(Argument.c_str()));
        Argv.push_back(nullptr);
        Pid = fork();
        if (Pid == 0) {
            setpgid(0, 0);
            for (const auto& [Name, Value] : Environment)
                Value ? setenv(Name.c_str(), Value->c_str(), 1) : unsetenv(Name.c_str());
            if (!freopen(ErrorFile.c_str(), "w", stderr) || !freopen(OutputFile.c_str(), "w", stdout))
                _exit(127);
            execv(Program.c_str(), Argv.data());
            _exit(127);
        }
        setpgid(Pid, Pid);
    }
    ~TDemo() {
        kill(-Pid, SIGKILL);
        if (!Ended()) waitpid(Pid, nullptr, 0);
    }

    void Signal(int Number) { kill(Pid, Number); }
    TDemo(const TDemo&) = delete;
    TDemo& operator=(const TDemo&) = delete;

    // The exit status, or nothing if still running after Timeout; a signal counts as 128 + its number.
    std::optional<int> WaitExit(std::chrono::seconds Timeout) {
        WaitFor([this] { return Ended(); }, Timeout);
        return ExitStatus;
    }

    // The first visible window named Name, waited for while the program runs.
    std::string Window(const std::string& Name) {
        std::string Id;
        WaitFor(
            [&] {
                const auto Found = VisibleWindowsNamed(Name);
                Id = Found.empty() ? "" : Found.front();
                return !Id.empty() || Ended();
            },
            60s);
        return Id;
    }

    std::string Stderr() const { return Contents(ErrorFile); }
    std::string Stdout() const { return Contents(OutputFile); }

    bool Ended() {
        int Raw = 0;
        if (!ExitStatus && waitpid(Pid, &Raw, WNOHANG) == Pid)
            ExitStatus = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
        return ExitStatus.has_value();
    }

private:
    pid_t Pid;
    static std::string Contents(const fs::path& File) {
        std::ifstream In(File);
        return {std::istreambuf_iterator<char>(In), {}};
    }

    fs::path ErrorFile;
    fs::path OutputFile;
    std::optional<int> ExitStatus;
};

}  // namespace demo_process
