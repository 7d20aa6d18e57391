/*
 * Turns the command line into a TOptions, then into the run's settings and open files.
 * ParseOptions checks each value as it reads it and the combination of options at the end, without
 * touching the disk. CheckOptionFiles, SettingsFor and OpenRunFiles do the file work from the
 * finished TOptions; OpenRunFiles takes the settings as an argument, so they must be final by
 * then. In TOptions an empty file name or a count of 0 means that the option was not given, and
 * the parsers refuse those values to keep that meaning. Refusals leave as EOptionError.
 */
#include "scenario/simulation/Tolvern_Options.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "scenario/simulation/Tolvern_Formations.h"
#include "scenario/simulation/Tolvern_KeyHelp.h"

namespace {

// Windows no bigger than this on a side: far beyond any screen, and no size overflows.
constexpr std::int32_t LargestSide = 16384;

// Callers use a value right after a failed check without an else, so this must not return.
[[noreturn]] void Refuse(const std::string& Problem) {
    throw EOptionError(std::string(ProgramName) + ": " + Problem + " (see " + ProgramName + " --help)");
}

// Option serves the message alone; the range is left to the caller, so --delay can take 0 or less.
std::int32_t Integer(const std::string& Option, const std::string& Text) {
    const auto Value = ParseSettingValue(Text);
    if (!Value) Refuse(Option + ": '" + Text + "' is not a whole number");
    return *Value;
}

// Counts from 0, while the keys count from 1: --first 4 builds what key 5 builds.
std::int32_t Formation(const std::string& Option, const std::string& Text) {
    const std::int32_t Mode = Integer(Option, Text);
    if (Mode < 0 || Mode >= FormationCount)
        Refuse(Option + ": formation " + Text + " is not one of 0 to " + std::to_string(FormationCount - 1));
    return Mode;
}

// WxH, each side 1..LargestSide.
void WindowSize(const std::string& Text, TOptions& Options) {
    const auto Cross = Text.find('x');
    // The test for an empty part refuses "x600" and "800x" here, before ParseSettingValue sees an
    // empty text.
    const auto Side = [&](const std::string& Part) {
        const auto Value = Part.empty() ? std::nullopt : ParseSettingValue(Part);
        if (!Value || *Value < 1 || *Value > LargestSide)
            Refuse("--windowed: '" + Text + "' is not a size WxH of 1 to " + std::to_string(LargestSide) +
                   " each");
        return *Value;
    };
    // Without an 'x', Cross + 1 below would wrap round to 0 and both sides would read the whole
    // text, making "800" a window of 800 x 800. The empty part forces the refusal first.
    if (Cross == std::string::npos) Side("");
    Options.Width = Side(Text.substr(0, Cross));
    Options.Height = Side(Text.substr(Cross + 1));
}

// Serves --frames and --png-every. The lower limit of 1 keeps 0 free to mean "not given", which
// CheckCombination tests for.
long FrameCount(const std::string& Option, const std::string& Text) {
    const auto Value = ParseSettingValue(Text);
    if (!Value || *Value < 1 || *Value > MaxFrames)
        Refuse(Option + ": '" + Text + "' is not a number of frames from 1 to " + std::to_string(MaxFrames));
    return *Value;
}

// An empty name would look like an option that was not given and be ignored without a word, so it
// is refused.
std::string FileName(const std::string& Option, const std::string& Text) {
    if (Text.empty()) Refuse(Option + " needs a file name");
    return Text;
}

// Options that make no sense together.
void CheckCombination(const TOptions& Options) {
    // Runs after the whole command line is read, so the order of the options makes no difference.
    // The first conflict found is the one reported.
    if (Options.Headless && Options.Windowed)
        Refuse("--headless shows no window, so --windowed does not go with it");
    const bool Replay = !Options.ReplayFile.empty();
    if (Options.Headless && Options.Frames == 0 && !Replay)
        Refuse("--headless needs --frames N or --replay FILE");
    if (!Options.Headless && Options.Frames != 0) Refuse("--frames goes with --headless");
    if (Replay && Options.Frames != 0)
        Refuse("--frames does not go with --replay: the recording has its frames");
    if (Replay && !Options.RecordFile.empty()) Refuse("--record and --replay do not go together");
    // First, Second and Delay are tested for presence, not value, so --first 0 counts as given.
    if (Replay && (Options.First || Options.Second || Options.Delay || !Options.SettingsFile.empty()))
        Refuse(
            "--replay runs with the recording's settings, so --first, --second, --delay and --settings "
            "do not go with it");
    if (Options.Headless && !Options.RecordFile.empty())
        Refuse("--record needs a window: a headless run repeats from its options alone");
    if (Options.Headless && !Options.PngFolder.empty())
        Refuse("--headless draws nothing, so --png-dir does not go with it");
    if (Options.PngEvery != 0 && Options.PngFolder.empty()) Refuse("--png-every goes with --png-dir");
}

struct TArgument {
    std::string Name;
    std::optional<std::string> Attached;  // --name=value
};

// Cuts at the first '=' and only after a leading "--": "--stats=a=b" gives the name "--stats" and
// the value "a=b", while "a=b" stays whole. "--stats=" attaches an empty value, which is not the
// same as none.
TArgument Split(const std::string& Argument) {
    const auto Equals = Argument.find('=');
    if (Argument.rfind("--", 0) != 0 || Equals == std::string::npos) return {Argument, std::nullopt};
    return {Argument.substr(0, Equals), Argument.substr(Equals + 1)};
}

}  // namespace

TOptions ParseOptions(const std::vector<std::string>& Arguments) {
    TOptions Options;
    for (std::size_t I = 0; I < Arguments.size(); ++I) {
        const TArgument Argument = Split(Arguments[I]);
        const std::string& Name = Argument.Name;
        // The option's value: attached with '=' or the next argument.
        const auto Value = [&]() -> std::string {
            if (Argument.Attached) return *Argument.Attached;
            if (I + 1 >= Arguments.size()) Refuse(Name + " needs a value");
            // Taken without a look at its first character, so a negative --delay can stand as an
            // argument of its own.
            return Arguments[++I];
        };
        const auto NoValue = [&] {
            if (Argument.Attached) Refuse(Name + " takes no value");
        };
        if (Name == "--help" || Name == "-h") {
            NoValue();
            Options.Help = true;
        } else if (Name == "--version") {
            NoValue();
            Options.Version = true;
        } else if (Name == "--windowed") {
            // The size counts only when attached, because the bare option is complete without one.
            // In "--windowed 800x600" the second argument is therefore refused as unexpected.
            Options.Windowed = true;
            if (Argument.Attached) WindowSize(*Argument.Attached, Options);
        } else if (Name == "--first") {
            Options.First = Formation(Name, Value());
        } else if (Name == "--second") {
            Options.Second = Formation(Name, Value());
        } else if (Name == "--delay") {
            Options.Delay = Integer(Name, Value());
        } else if (Name == "--settings") {
            Options.SettingsFile = Value();
            if (Options.SettingsFile.empty()) Refuse("--settings needs a file name");
        } else if (Name == "--headless") {
            NoValue();
            Options.Headless = true;
        } else if (Name == "--frames") {
            Options.Frames = FrameCount(Name, Value());
        } else if (Name == "--record") {
            Options.RecordFile = FileName(Name, Value());
        } else if (Name == "--replay") {
            Options.ReplayFile = FileName(Name, Value());
        } else if (Name == "--stats") {
            Options.StatsFile = FileName(Name, Value());
        } else if (Name == "--png-dir") {
            Options.PngFolder = FileName(Name, Value());
        } else if (Name == "--png-every") {
            Options.PngEvery = FrameCount(Name, Value());
        } else if (!Name.empty() && Name[0] == '-') {
            Refuse("unknown option '" + Name + "'");
        } else {
            Refuse("unexpected argument '" + Name + "'");
        }
    }
    CheckCombination(Options);
    return Options;
}

// Only a file named by --settings is checked; the default one is not. The test for a regular file
// comes first because a folder can open as a stream on some systems, and the error_code form makes
// a missing path give false instead of throwing.
void CheckOptionFiles(const TOptions& Options) {
    if (Options.SettingsFile.empty()) return;
    std::error_code Error;
    if (!std::filesystem::is_regular_file(Options.SettingsFile, Error) ||
        !std::ifstream(Options.SettingsFile))
        Refuse("--settings: cannot read the file '" + Options.SettingsFile + "'");
}

namespace {

// Leaves out Refuse's pointer to --help, since here the command line was well formed and the file
// or folder is at fault.
[[noreturn]] void RefuseFile(const std::string& Option, const std::string& Problem) {
    throw EOptionError(std::string(ProgramName) + ": " + Option + ": " + Problem);
}

// An existing path that is no folder is caught first to get its own message. create_directories
// makes missing parents too and accepts a folder that is already there, so the access test is what
// finds an existing folder that cannot be written. Creating files in a folder takes both write and
// search permission.
void MakeFolder(const std::string& Folder) {
    std::error_code Error;
    if (std::filesystem::exists(Folder, Error) && !std::filesystem::is_directory(Folder, Error))
        RefuseFile("--png-dir", "'" + Folder + "' is not a folder");
    std::filesystem::create_directories(Folder, Error);
    if (Error) RefuseFile("--png-dir", "'" + Folder + "' cannot be made: " + Error.message());
    if (access(Folder.c_str(), W_OK | X_OK) != 0)
        RefuseFile("--png-dir",
                   "'" + Folder + "' cannot be written: " + std::generic_category().message(errno));
}

// One file for two purposes would be overwritten by one of them.
void RefuseSharedFiles(const TOptions& Options) {
    // Each pair is compared once, and the later option of the two is named as the one at fault.
    // Paths are compared in canonical form, so an existing run.rec also matches ./run.rec or a
    // link to it. The weak form accepts names whose file does not exist yet, as is usual for
    // --record and --stats.
    const std::pair<const char*, const std::string*> Files[] = {{"--replay", &Options.ReplayFile},
                                                                {"--record", &Options.RecordFile},
                                                                {"--stats", &Options.StatsFile}};
    for (std::size_t I = 0; I < std::size(Files); ++I)
        for (std::size_t J = I + 1; J < std::size(Files); ++J) {
            const std::string& File = *Files[J].second;
            if (File.empty() || Files[I].second->empty()) continue;
            std::error_code Error;
            if (std::filesystem::weakly_canonical(File, Error) ==
                std::filesystem::weakly_canonical(*Files[I].second, Error))
                RefuseFile(Files[J].first, "'" + File + "' is already the file of " + Files[I].first);
        }
}

}  // namespace

// The shared-file check must come before anything is opened, or --stats could write over the
// recording that --replay is about to read. When a later step throws, Files goes out of scope and
// its writers are destroyed with it.
TRunFiles OpenRunFiles(const TOptions& Options, const TSettings& Settings, std::uint32_t Seed) {
    RefuseSharedFiles(Options);
    TRunFiles Files;
    // Puts the option's name in front of a run file's error; other exceptions pass through
    // unchanged.
    const auto Open = [](const char* Option, const auto& Make) {
        try {
            Make();
        } catch (const ERunFileError& Error) {
            RefuseFile(Option, Error.what());
        }
    };
    if (!Options.ReplayFile.empty())
        Open("--replay", [&] { Files.Replay = ReadRecording(Options.ReplayFile); });
    if (!Options.RecordFile.empty())
        Open("--record", [&] {
            Files.Recorder = std::make_unique<TRecordingWriter>(
                Options.RecordFile, TRecordingHeader{Settings, Seed, SystemClockFrequency()});
        });
    if (!Options.StatsFile.empty())
        Open("--stats", [&] { Files.Stats = std::make_unique<TStatsWriter>(Options.StatsFile); });
    if (!Options.PngFolder.empty()) MakeFolder(Options.PngFolder);
    return Files;
}

// The file is loaded first and the options go over it; the other way round, the file could replace
// what the command line asked for.
TSettings SettingsFor(const TOptions& Options, const std::string& DefaultFile) {
    TSettings Settings;
    LoadSettings(Options.SettingsFile.empty() ? DefaultFile : Options.SettingsFile, Settings);
    ApplyOptions(Options, Settings);
    return Settings;
}

// Presence decides, so a given 0 still replaces the file's value, and an absent option leaves it
// alone.
void ApplyOptions(const TOptions& Options, TSettings& Settings) {
    if (Options.First) Settings.FirstMode = *Options.First;
    if (Options.Second) Settings.SecondMode = *Options.Second;
    if (Options.Delay) Settings.SwitchDelay = *Options.Delay;
}

// The formations and keys come from FormationName and KeyHelp and follow changes there. The option
// list is written by hand, so an option added to ParseOptions needs its line here too.
std::string UsageText() {
    std::ostringstream Text;
    Text << "Usage: " << ProgramName << " [options]\n"
         << "A real-time rigid-body demo: 1000 boxes, four spinning beams, sixteen lights.\n"
         << "Without options it runs full screen with the settings of test.ini beside it.\n\n"
         << "Options:\n"
         << "  -h, --help          this text, then end\n"
         << "  --version           the version, then end\n"
         << "  --windowed[=WxH]    a normal window of W x H pixels (default 1280x720)\n"
         << "  --first N           the formation at start and one side of the switch (0-4)\n"
         << "  --second N          the other side of the automatic switch (0-4)\n"
         << "  --delay S           seconds between automatic switches (0 or less: every frame)\n"
         << "  --settings FILE     read FILE instead of test.ini (same format)\n"
         << "  --headless          no window, no OpenGL: run the frames, each exactly 1/60 s,\n"
         << "                      then print 'frames F steps N hash H'\n"
         << "  --frames N          how many frames --headless runs\n"
         << "  --record FILE       write the run to FILE: settings, light seed, every frame's\n"
         << "                      time and input; at the end print the result line\n"
         << "  --replay FILE       run FILE's recording instead of the clock, keys and mouse\n"
         << "                      (Escape ends it early); exit status 0 when its result\n"
         << "                      line is the recording's, 1 otherwise\n"
         << "  --stats FILE        one CSV row a frame: frame, steps, simulated time, frame,\n"
         << "                      drawing and physics ms, bodies awake, contacts, formation\n"
         << "  --png-dir DIR       save frames as DIR/frame_NNNNNN.png (made if missing)\n"
         << "  --png-every K       only every K-th frame (default 1)\n\n"
         << "Formations:\n";
    for (std::int32_t Mode = 0; Mode < FormationCount; ++Mode)
        Text << "  " << Mode << " (key " << Mode + 1 << ")  " << FormationName(Mode) << "\n";
    Text << "\nKeys and mouse:\n";
    for (const TKeyHelp& Key : KeyHelp) {
        const std::string Keys = Key.Keys;
        // Actions start in one column: "Esc" gets 9 spaces to fill 12. Keys of 12 characters or
        // more get a single space, which also keeps the unsigned subtraction from wrapping.
        Text << "  " << Keys << std::string(Keys.size() < 12 ? 12 - Keys.size() : 1, ' ') << Key.Action
             << "\n";
    }
    return Text.str();
}

// One side must be a std::string, as two C strings cannot be joined with +.
std::string VersionText() { return std::string(ProgramName) + " " + ProgramVersion; }
