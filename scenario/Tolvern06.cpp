// The program entry: engine start-up, the demo until its loop ends, then the
// reverse. An error that escapes is reported on stderr and, when a display is
// usable, in a message box captioned with the program's name; status 1. Only
// this program shows boxes.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Windows.h"
#include "render/Kx_Shader.h"
#include "scenario/Tolvern.h"
#include "scenario/simulation/Tolvern_Headless.h"
#include "scenario/simulation/Tolvern_Options.h"
#include "scenario/simulation/Tolvern_Settings.h"
#include "window/Kx_Engine.h"

std::unique_ptr<TTolvern06> Demo;

namespace {

// Frees Demo however the run ends, while the engine objects still exist.
struct TDemoRelease {
    ~TDemoRelease() { Demo.reset(); }
};

// test.ini beside the program, or the options' file, with the options over it.
TSettings RunSettings(const TOptions& Options) {
    return SettingsFor(Options, ExecutableFolder() + "/test.ini");
}

void RunDemo(const TOptions& Options) {
    const TKx_Engine Engine;
    const TDemoRelease Release;
    Demo = std::make_unique<TTolvern06>();
    Demo->Settings = RunSettings(Options);
    if (Options.Windowed) Demo->SetWindowed(Options.Width, Options.Height);
    Demo->Run();
}

// The options, or the status to end with before any window: 0 after --help
// or --version, 2 after a bad command line.
std::optional<int> ReadOptions(int argc, char** argv, TOptions& Options) {
    try {
        Options = ParseOptions(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
        CheckOptionFiles(Options);
    } catch (const EOptionError& Error) {
        std::fprintf(stderr, "%s\n", Error.what());
        return 2;
    }
    if (Options.Help) std::fputs(UsageText().c_str(), stdout);
    if (Options.Version) std::printf("%s\n", VersionText().c_str());
    if (Options.Help || Options.Version) return 0;
    return std::nullopt;
}

// The frames alone, without the engine: no display needed.
void RunWithoutWindow(const TOptions& Options) {
    const THeadlessRun Run = RunHeadless(RunSettings(Options), Options.Frames);
    std::printf("%s\n", ResultLine(Run).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    TOptions Options;
    if (const auto Status = ReadOptions(argc, argv, Options)) return *Status;
    if (Options.Headless) {
        try {
            RunWithoutWindow(Options);
        } catch (const std::exception& Error) {
            std::fprintf(stderr, "%s: %s\n", ProgramName, Error.what());
            return 1;
        }
        return 0;
    }
    // A shader that fails to build stops nothing; the user sees why in a box.
    SetShaderErrorHandler(
        [](const std::string& ErrorText) { MessageBoxA(nullptr, ErrorText.c_str(), "Shader Error", MB_OK); });
    try {
        RunDemo(Options);
    } catch (const std::exception& Error) {
        // Started from a desktop launcher, stderr goes nowhere.
        MessageBoxA(nullptr, Error.what(), "Tolvern06", MB_OK);
        return 1;
    }
    return 0;
}
