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
#include "window/Kx_Window.h"

std::unique_ptr<TTolvern06> Demo;

namespace {

// Frees Demo however the run ends, while the engine objects still exist.
struct TDemoRelease {
    ~TDemoRelease() { Demo.reset(); }
};

// What the run is made of: the options, the settings in force, the light seed, its files.
struct TRun {
    TOptions Options;
    TSettings Settings;
    std::uint32_t Seed = 0;
    TRunFiles Files;
};

// A recording's clock (in a replay) or a recorder of the real one, set before
// the engine's timer first reads it.
struct TRunClock {
    explicit TRunClock(TRunFiles& Files) {
        if (Files.Replay) {
            Cursor.emplace(*Files.Replay);
            Replayed.emplace(*Cursor, Files.Replay->Header.Frequency);
        } else if (Files.Recorder) {
            Recorded.emplace(*Files.Recorder);
        }
    }
    std::optional<TReplayCursor> Cursor;
    std::optional<TReplayedClock> Replayed;
    std::optional<TRecordedClock> Recorded;
};

TRunResult RunDemo(TRun& Run) {
    TRunClock Clock(Run.Files);
    const TKx_Engine Engine;
    const TDemoRelease Release;
    Demo = std::make_unique<TTolvern06>();
    Demo->Simulation().SetSettings(Run.Settings);
    Demo->SetSeed(Run.Seed);
    if (Run.Options.Windowed) Demo->SetWindowed(Run.Options.Width, Run.Options.Height);
    if (Clock.Cursor) Demo->ReplayFrom(&*Clock.Cursor);
    Demo->RecordTo(Run.Files.Recorder.get());
    Demo->Simulation().WriteStatsTo(Run.Files.Stats.get());
    if (!Run.Options.PngFolder.empty())
        Demo->SaveFramesTo(Run.Options.PngFolder, std::max(Run.Options.PngEvery, 1L));
    Demo->Start();
    Demo->StartPanels();
    // The program's loop: waiting messages first, otherwise one frame.
    Window->OnIdle = [] { Demo->Frame(); };
    Window->Run();
    return Demo->Simulation().Result();
}

TRunResult RunWithoutWindow(TRun& Run) {
    if (Run.Files.Replay) return ReplayHeadless(*Run.Files.Replay, Run.Files.Stats.get());
    return RunHeadless(Run.Settings, Run.Options.Frames, Run.Files.Stats.get());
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

// Settings from test.ini beside the program (or --settings) under the options,
// or a replay's own; the files opened. Status 2 when a file is refused.
std::optional<int> PrepareRun(TRun& Run) {
    try {
        Run.Settings = SettingsFor(Run.Options, ExecutableFolder() + "/test.ini");
        Run.Seed = ClockSeed();
        Run.Files = OpenRunFiles(Run.Options, Run.Settings, Run.Seed);
    } catch (const EOptionError& Error) {
        std::fprintf(stderr, "%s\n", Error.what());
        return 2;
    }
    if (Run.Files.Replay) {
        Run.Settings = Run.Files.Replay->Header.Settings;
        Run.Seed = Run.Files.Replay->Header.Seed;
    }
    return std::nullopt;
}

// The result line when the run was recorded or replayed; the recording's end
// and the files closed. A replay that ends elsewhere than its recording: status 1.
int FinishRun(TRun& Run, const TRunResult& Result, bool Always) {
    const std::string Line = ResultLine(Result);
    if (Always || Run.Files.Recorder || Run.Files.Replay) std::printf("%s\n", Line.c_str());
    if (Run.Files.Recorder) Run.Files.Recorder->Finish(Result);
    if (Run.Files.Stats) Run.Files.Stats->Finish();
    if (!Run.Files.Replay || Line == ResultLine(Run.Files.Replay->Result)) return 0;
    std::fprintf(stderr, "%s: the replay ended with '%s', the recording with '%s'\n", ProgramName,
                 Line.c_str(), ResultLine(Run.Files.Replay->Result).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    TRun Run;
    if (const auto Status = ReadOptions(argc, argv, Run.Options)) return *Status;
    if (const auto Status = PrepareRun(Run)) return *Status;
    if (Run.Options.Headless) {
        try {
            return FinishRun(Run, RunWithoutWindow(Run), true);
        } catch (const std::exception& Error) {
            std::fprintf(stderr, "%s: %s\n", ProgramName, Error.what());
            return 1;
        }
    }
    // A shader that fails to build stops nothing; the user sees why in a box.
    SetShaderErrorHandler(
        [](const std::string& ErrorText) { MessageBoxA(nullptr, ErrorText.c_str(), "Shader Error", MB_OK); });
    try {
        return FinishRun(Run, RunDemo(Run), false);
    } catch (const std::exception& Error) {
        // Started from a desktop launcher, stderr goes nowhere.
        MessageBoxA(nullptr, Error.what(), "Tolvern06", MB_OK);
        return 1;
    }
}
