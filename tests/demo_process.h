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

namespace demo_process {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The name of the program's main window.
inline const std::string DemoWindowName = " Tolvern 06";

inline void Shell(const std::string& Command) {
    ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
}

// Fails the calling test when there is no X display to run the program on.
inline void AssertDisplayReachable() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display (run under xvfb-run)";
    ASSERT_EQ(std::system("xdotool getdisplaygeometry >/dev/null 2>&1"), 0) << "cannot reach the X display";
}

inline std::string Capture(const std::string& Command) {
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
    std::string Out;
    char Buffer[512];
    while (Pipe && fgets(Buffer, sizeof Buffer, Pipe.get()))
        Out += Buffer;
    return Out;
}

inline bool WaitFor(const std::function<bool()>& Condition, std::chrono::seconds Timeout) {
    const auto End = std::chrono::steady_clock::now() + Timeout;
    while (std::chrono::steady_clock::now() < End) {
        if (Condition())
            return true;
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
        if (Id == std::string::npos || Line.find(Quoted) != Line.find(' ', Id))
            continue;
        const std::string Window = Line.substr(Id, Line.find(' ', Id) - Id);
        if (Capture("xwininfo -id " + Window + " 2>/dev/null").find("IsViewable") != std::string::npos)
            Found.push_back(std::to_string(std::stoul(Window, nullptr, 16)));
    }
    return Found;
}

// The width and height xwininfo gives for a window, 0 where it gives none.
inline std::pair<int, int> WindowSize(const std::string& Window) {
    const std::string Info = Capture("xwininfo -id " + Window + " 2>/dev/null");
    const auto Field = [&](const std::string& Key) {
        const auto At = Info.find(Key);
        return At == std::string::npos ? 0 : std::stoi(Info.substr(At + Key.size()));
    };
    return {Field("Width: "), Field("Height: ")};
}

// Clicks the one button of an SDL message box, at the middle of its bottom edge.
inline void ClickTheButton(const std::string& Box) {
    const auto [Width, Height] = WindowSize(Box);
    ASSERT_GT(Width, 0) << "no size for window " << Box;
    Shell("xdotool mousemove --window " + Box + " " + std::to_string(Width / 2) + " " +
          std::to_string(Height - 24) + " click 1");
}

// The build's runtime folder, copied so a test can change its files.
struct TRuntimeFolder {
    TRuntimeFolder() {
        for (const char* Entry : {"Tolvern06", "test.ini", "shaders", "textures"})
            fs::copy(fs::path(TOLVERN_BIN_DIR) / Entry, Path / Entry, fs::copy_options::recursive);
    }

    TTempFolder Temp{"tolvern_run"};
    const fs::path Path = Temp.Path();
};

// One run of the program; killed if the test ends while it runs.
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
        if (!Ended()) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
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

    std::string Stderr() const {
        std::ifstream In(ErrorFile);
        return {std::istreambuf_iterator<char>(In), {}};
    }

    bool Ended() {
        int Raw = 0;
        if (!ExitStatus && waitpid(Pid, &Raw, WNOHANG) == Pid)
            ExitStatus = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
        return ExitStatus.has_value();
    }

private:
    pid_t Pid;
    fs::path ErrorFile;
    std::optional<int> ExitStatus;
};

}  // namespace demo_process
