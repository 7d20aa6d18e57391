#pragma once
// The program's command line. With no option the demo runs as it always has:
// full screen, settings from test.ini beside the program.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "scenario/simulation/Tolvern_Recording.h"
#include "scenario/simulation/Tolvern_Settings.h"
#include "scenario/simulation/Tolvern_Stats.h"

constexpr const char* ProgramName = "Tolvern06";
constexpr const char* ProgramVersion = "1.0";

struct TOptions {
    bool Help = false;
    bool Version = false;
    // A normal window of the window manager, of this client size; otherwise the full-screen popup.
    bool Windowed = false;
    std::int32_t Width = 1280;
    std::int32_t Height = 720;
    std::optional<std::int32_t> First;
    std::optional<std::int32_t> Second;
    std::optional<std::int32_t> Delay;
    // Read instead of test.ini when set.
    std::string SettingsFile;
    // The frames without a window or OpenGL, each exactly 1/60 s; then the result line.
    bool Headless = false;
    long Frames = 0;
    // Write the run to, or run it from, a recording.
    std::string RecordFile;
    std::string ReplayFile;
    // One CSV row a frame.
    std::string StatsFile;
    // Every PngEvery-th frame as a PNG file in this folder.
    std::string PngFolder;
    long PngEvery = 0;  // 0: not given, which saves every frame
};

// The most frames a headless run takes: over 19 days of simulated time.
constexpr long MaxFrames = 100'000'000;

// A bad command line: what() is one line naming the option or value at fault.
class EOptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program's name. Throws EOptionError.
TOptions ParseOptions(const std::vector<std::string>& Arguments);

// Throws EOptionError when --settings names no readable file.
void CheckOptionFiles(const TOptions& Options);

// What a run reads and writes besides its settings, all opened before any window.
struct TRunFiles {
    std::optional<TRecording> Replay;
    std::unique_ptr<TRecordingWriter> Recorder;
    std::unique_ptr<TStatsWriter> Stats;
};

// Reads --replay's recording, creates --record's and --stats' files (a new
// recording holds Settings and Seed) and makes --png-dir's folder. Throws
// EOptionError naming the option and the file.
TRunFiles OpenRunFiles(const TOptions& Options, const TSettings& Settings, std::uint32_t Seed);

// The settings: --settings' file or else DefaultFile, then --first, --second and --delay over them.
TSettings SettingsFor(const TOptions& Options, const std::string& DefaultFile);

// --first, --second and --delay over what the settings file gave.
void ApplyOptions(const TOptions& Options, TSettings& Settings);

// --help's text: the options, the keys and the formations.
std::string UsageText();
// --version's line.
std::string VersionText();
