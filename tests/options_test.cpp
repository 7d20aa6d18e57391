// The command line: every option, each bad value, and what the run takes from them.
#include "scenario/simulation/Tolvern_Options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scenario/simulation/Tolvern_Formations.h"
#include "tests/temp_folder.h"

namespace {

using TArguments = std::vector<std::string>;

// The options' fields as one line, to compare whole results in a table.
std::string Describe(const TOptions& O) {
    // An unset value prints as "-", so an option given as 0 stays distinct from one not given:
    // --first=0 yields "first 0", no --first yields "first -".
    const auto Optional = [](const std::optional<std::int32_t>& V) { return V ? std::to_string(*V) : "-"; };
    // The parts come in this fixed order whatever the order of the arguments. First, second and
    // delay are printed even when unset; the other parts appear only when their field is set.
    // Width and Height show only with Windowed, Frames only with Headless and PngEvery only with
    // PngFolder, so a table row says nothing about those numbers when their switch is absent. The
    // std::string around the first piece is needed because two string literals cannot be joined
    // with +.
    return std::string(O.Help ? "help " : "") + (O.Version ? "version " : "") +
           (O.Windowed ? "windowed " + std::to_string(O.Width) + "x" + std::to_string(O.Height) + " " : "") +
           "first " + Optional(O.First) + " second " + Optional(O.Second) + " delay " + Optional(O.Delay) +
           (O.SettingsFile.empty() ? "" : " settings " + O.SettingsFile) +
           (O.Headless ? " headless " + std::to_string(O.Frames) : "") +
           (O.RecordFile.empty() ? "" : " record " + O.RecordFile) +
           (O.ReplayFile.empty() ? "" : " replay " + O.ReplayFile) +
           (O.StatsFile.empty() ? "" : " stats " + O.StatsFile) +
           (O.PngFolder.empty() ? "" : " png " + O.PngFolder + " every " + std::to_string(O.PngEvery));
}

TEST(OptionsTest, EachOptionInEachSpelling) {
    struct Case {
        TArguments Arguments;
        const char* Expected;
    };
    // Rows worth knowing before changing the parser: "--settings=a=b.ini" splits at the first "="
    // only, "--delay -5" takes a value that starts with a dash, "0x10" is read as hexadecimal and
    // gives 16, and a repeated option keeps its last value, so 3 then 9 gives 9. A bare --windowed
    // leaves the next argument alone and falls back to 1280x720. Headless with --replay keeps
    // Frames at 0, and --png-dir without --png-every keeps PngEvery at 0.
    const Case Cases[] = {
        {{}, "first - second - delay -"},
        {{"--help"}, "help first - second - delay -"},
        {{"-h"}, "help first - second - delay -"},
        {{"--version"}, "version first - second - delay -"},
        {{"--windowed"}, "windowed 1280x720 first - second - delay -"},
        {{"--windowed=800x600"}, "windowed 800x600 first - second - delay -"},
        {{"--windowed=1x16384"}, "windowed 1x16384 first - second - delay -"},
        {{"--first", "4"}, "first 4 second - delay -"},
        {{"--first=0"}, "first 0 second - delay -"},
        {{"--second", "1", "--first", "2"}, "first 2 second 1 delay -"},
        {{"--delay", "-5"}, "first - second - delay -5"},
        {{"--delay=0x10"}, "first - second - delay 16"},
        {{"--delay", "3", "--delay", "9"}, "first - second - delay 9"},
        {{"--settings", "my.ini"}, "first - second - delay - settings my.ini"},
        {{"--settings=a=b.ini"}, "first - second - delay - settings a=b.ini"},
        {{"--windowed", "--first", "1", "--delay", "2"}, "windowed 1280x720 first 1 second - delay 2"},
        {{"--headless", "--frames", "600"}, "first - second - delay - headless 600"},
        {{"--frames=1", "--headless", "--first", "2"}, "first 2 second - delay - headless 1"},
        {{"--record", "run.rec"}, "first - second - delay - record run.rec"},
        {{"--record=run.rec", "--first", "1", "--windowed"},
         "windowed 1280x720 first 1 second - delay - record run.rec"},
        {{"--replay", "run.rec"}, "first - second - delay - replay run.rec"},
        {{"--headless", "--replay", "run.rec"}, "first - second - delay - headless 0 replay run.rec"},
        {{"--headless", "--replay", "r", "--stats", "s.csv"},
         "first - second - delay - headless 0 replay r stats s.csv"},
        {{"--stats=s.csv", "--headless", "--frames", "5"}, "first - second - delay - headless 5 stats s.csv"},
        {{"--png-dir", "out"}, "first - second - delay - png out every 0"},
        {{"--replay", "r", "--png-dir", "out", "--png-every", "4"},
         "first - second - delay - replay r png out every 4"},
    };
    // Comparing the whole line also catches an option that changes a field it should leave alone.
    // The expected text is streamed as well, to identify the row that failed.
    for (const Case& C : Cases) EXPECT_EQ(C.Expected, Describe(ParseOptions(C.Arguments))) << C.Expected;
}

TEST(OptionsTest, BadCommandLinesNameWhatIsWrongOnOneLine) {
    // Four rows share this text: each of the four settings options is refused beside --replay, in
    // either order and either spelling.
    const char* ReplayKeepsItsSettings =
        "--replay runs with the recording's settings, so --first, --second, --delay and --settings do not go "
        "with it";
    struct Case {
        TArguments Arguments;
        const char* Message;
    };
    // Limits are tested one step outside: 16385 for a size, 100000001 for frames, 5 and -1 for a
    // formation. 99999999999 does not fit in 32 bits and gets the same message as text that is no
    // number. A missing value and an empty one differ: "--settings" at the end of the line "needs
    // a value", while "--settings=" "needs a file name".
    const Case Cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--version=2"}, "--version takes no value"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--first"}, "--first needs a value"},
        {{"--first", "5"}, "--first: formation 5 is not one of 0 to 4"},
        {{"--second", "-1"}, "--second: formation -1 is not one of 0 to 4"},
        {{"--first", "two"}, "--first: 'two' is not a whole number"},
        {{"--delay", ""}, "--delay: '' is not a whole number"},
        {{"--delay", "1.5"}, "--delay: '1.5' is not a whole number"},
        {{"--delay", "99999999999"}, "--delay: '99999999999' is not a whole number"},
        {{"--settings"}, "--settings needs a value"},
        {{"--settings="}, "--settings needs a file name"},
        {{"--windowed=800"}, "--windowed: '800' is not a size WxH of 1 to 16384 each"},
        {{"--windowed=0x600"}, "--windowed: '0x600' is not a size WxH of 1 to 16384 each"},
        {{"--windowed=800x"}, "--windowed: '800x' is not a size WxH of 1 to 16384 each"},
        {{"--windowed=16385x10"}, "--windowed: '16385x10' is not a size WxH of 1 to 16384 each"},
        {{"--windowed=-8x6"}, "--windowed: '-8x6' is not a size WxH of 1 to 16384 each"},
        {{"--headless"}, "--headless needs --frames N or --replay FILE"},
        {{"--frames", "10"}, "--frames goes with --headless"},
        {{"--headless", "--frames", "10", "--windowed"},
         "--headless shows no window, so --windowed does not go with it"},
        {{"--headless", "--frames", "0"}, "--frames: '0' is not a number of frames from 1 to 100000000"},
        {{"--headless", "--frames", "100000001"},
         "--frames: '100000001' is not a number of frames from 1 to 100000000"},
        {{"--headless=1", "--frames", "3"}, "--headless takes no value"},
        {{"--record"}, "--record needs a value"},
        {{"--record="}, "--record needs a file name"},
        {{"--replay", ""}, "--replay needs a file name"},
        {{"--stats="}, "--stats needs a file name"},
        {{"--png-dir="}, "--png-dir needs a file name"},
        {{"--png-every", "0", "--png-dir", "d"},
         "--png-every: '0' is not a number of frames from 1 to 100000000"},
        {{"--png-every", "2"}, "--png-every goes with --png-dir"},
        {{"--record", "a", "--replay", "b"}, "--record and --replay do not go together"},
        {{"--headless", "--frames", "9", "--record", "a"},
         "--record needs a window: a headless run repeats from its options alone"},
        {{"--headless", "--replay", "a", "--frames", "9"},
         "--frames does not go with --replay: the recording has its frames"},
        {{"--headless", "--frames", "9", "--png-dir", "d"},
         "--headless draws nothing, so --png-dir does not go with it"},
        {{"--replay", "r", "--first", "1"}, ReplayKeepsItsSettings},
        {{"--second=2", "--replay=r"}, ReplayKeepsItsSettings},
        {{"--replay", "r", "--delay", "3"}, ReplayKeepsItsSettings},
        {{"--headless", "--replay", "r", "--settings", "x.ini"}, ReplayKeepsItsSettings},
    };
    for (const Case& C : Cases) {
        try {
            // Reaching the next line means nothing was thrown. ADD_FAILURE records that and lets
            // the loop go on, so one accepted row does not hide the results of the rest.
            ParseOptions(C.Arguments);
            ADD_FAILURE() << "accepted: " << C.Message;
        } catch (const EOptionError& Error) {
            // The table holds only the middle of the message; the program name and the help hint
            // are added here. For "-x" the full text is "Tolvern06: unknown option '-x' (see
            // Tolvern06 --help)".
            EXPECT_EQ(std::string("Tolvern06: ") + C.Message + " (see Tolvern06 --help)", Error.what());
        }
    }
}

// The steps build on each other: the first block creates run.rec and run.csv, which the replay
// check and the refusal table then use as existing files.
TEST(OptionsTest, RunFilesAreOpenedOrRefusedByOptionAndFile) {
    TTempFolder Folder("runfiles");
    const std::string Recording = (Folder.Path() / "run.rec").string();
    const std::string Stats = (Folder.Path() / "run.csv").string();
    // Two levels below the temporary folder, so the parent "frames" has to be made along with the
    // folder itself.
    const std::string Frames = (Folder.Path() / "frames" / "deeper").string();
    {
        // Files lives only inside this block, so it is destroyed before the recording is opened
        // again for replay. The 7 is the seed looked for in the recording's header below.
        const TRunFiles Files = OpenRunFiles(
            ParseOptions({"--record", Recording, "--stats", Stats, "--png-dir", Frames}), TSettings{}, 7);
        EXPECT_TRUE(Files.Recorder && Files.Stats && !Files.Replay);
        EXPECT_TRUE(std::filesystem::is_directory(Frames));
        Files.Recorder->Finish({});
    }
    // The seed passed here is 0, so the 7 expected below can only have come from the file.
    const TRunFiles Replay = OpenRunFiles(ParseOptions({"--replay", Recording}), TSettings{}, 0);
    // An ASSERT, since the next line dereferences Replay and must not run without one.
    ASSERT_TRUE(Replay.Replay);
    EXPECT_EQ(7u, Replay.Replay->Header.Seed);

    // Its parent folder "none" is never created, so the one path serves both as a file that does
    // not exist for --replay and as one that cannot be created for --record.
    const std::string Missing = (Folder.Path() / "none" / "x").string();
    const std::string File = Stats;
    struct Case {
        TArguments Arguments;
        std::string Message;
    };
    // The endings such as "Is a directory" are the operating system's own error texts, so these
    // rows depend on the platform's wording. In the last row "/./run.csv" is another spelling of
    // the same path: comparing the two names as plain strings would miss that both options point
    // at one file.
    const Case Cases[] = {
        {{"--replay", Missing}, "--replay: '" + Missing + "' does not exist"},
        {{"--replay", Folder.Path().string()}, "--replay: '" + Folder.Path().string() + "' is not a file"},
        {{"--record", Missing}, "--record: '" + Missing + "' cannot be written: No such file or directory"},
        {{"--stats", Folder.Path().string()},
         "--stats: '" + Folder.Path().string() + "' cannot be written: Is a directory"},
        {{"--png-dir", File}, "--png-dir: '" + File + "' is not a folder"},
        {{"--png-dir", File + "/sub"}, "--png-dir: '" + File + "/sub' cannot be made: Not a directory"},
        {{"--replay", Recording, "--stats", Recording},
         "--stats: '" + Recording + "' is already the file of --replay"},
        {{"--record", Stats, "--stats", Folder.Path().string() + "/./run.csv"},
         "--stats: '" + Folder.Path().string() + "/./run.csv' is already the file of --record"},
    };
    for (const Case& C : Cases) {
        try {
            OpenRunFiles(ParseOptions(C.Arguments), TSettings{}, 0);
            ADD_FAILURE() << "accepted: " << C.Message;
        } catch (const EOptionError& Error) {
            // These messages carry no help hint, unlike those from ParseOptions. A row refused
            // already while parsing would therefore fail this comparison.
            EXPECT_EQ("Tolvern06: " + C.Message, Error.what());
        }
    }
}

TEST(OptionsTest, SettingsFileIsReadInsteadOfTestIniThenTheOptionsWin) {
    TTempFolder Folder("options");
    const std::string Default = (Folder.Path() / "test.ini").string();
    const std::string Other = (Folder.Path() / "other.ini").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before SettingsFor reads it.
    std::ofstream(Default) << "[modes]\nfirst=1\nsecond=2\n[main]\ndelay=30\n";
    std::ofstream(Other) << "[modes]\nfirst=4\n";

    const TSettings Shipped = SettingsFor(ParseOptions({}), Default);
    EXPECT_EQ(1, Shipped.FirstMode);
    EXPECT_EQ(30, Shipped.SwitchDelay);
    // The other file alone: what it lacks comes from the defaults, not from test.ini.
    const TSettings FromOther = SettingsFor(ParseOptions({"--settings", Other}), Default);
    EXPECT_EQ(4, FromOther.FirstMode);
    // The file read here has no second or delay. The expected values are taken from a fresh
    // TSettings, so this test needs no edit when a default changes, but it tells the two sources
    // apart only while those defaults differ from the 2 and 30 in test.ini.
    EXPECT_EQ(TSettings().SecondMode, FromOther.SecondMode);
    EXPECT_EQ(TSettings().SwitchDelay, FromOther.SwitchDelay);
    // Each option beats the file, where first is 4. The 0 and the -1 show that zero and negative
    // values count as given and are not mistaken for unset.
    const TSettings Overridden = SettingsFor(
        ParseOptions({"--settings", Other, "--first", "0", "--second", "3", "--delay", "-1"}), Default);
    EXPECT_EQ(0, Overridden.FirstMode);
    EXPECT_EQ(3, Overridden.SecondMode);
    EXPECT_EQ(-1, Overridden.SwitchDelay);
}

TEST(OptionsTest, ASettingsFileThatCannotBeReadIsRefused) {
    TTempFolder Folder("options");
    const std::string Readable = (Folder.Path() / "ok.ini").string();
    std::ofstream(Readable) << "[main]\ndelay=3\n";
    // Without this accepted file, a check that refused everything would pass the loop below.
    EXPECT_NO_THROW(CheckOptionFiles(ParseOptions({"--settings", Readable})));
    // Three kinds of unreadable path: one that is missing, a folder, and a device that opens but
    // never reaches an end, so reading it to the end would hang. The last is wrapped in
    // std::string because a braced list in a range-for needs elements of one type.
    for (const std::string& Bad :
         {(Folder.Path() / "missing.ini").string(), Folder.Path().string(), std::string("/dev/zero")}) {
        try {
            CheckOptionFiles(ParseOptions({"--settings", Bad}));
            ADD_FAILURE() << "accepted " << Bad;
        } catch (const EOptionError& Error) {
            EXPECT_EQ("Tolvern06: --settings: cannot read the file '" + Bad + "' (see Tolvern06 --help)",
                      Error.what());
        }
    }
}

TEST(OptionsTest, UsageNamesEveryOptionFormationAndKey) {
    const std::string Usage = UsageText();
    // This list is kept by hand, so a new option is checked against the usage text only once it is
    // added here.
    for (const char* Option :
         {"--help", "--version", "--windowed", "--first", "--second", "--delay", "--settings", "--headless",
          "--frames", "--record", "--replay", "--stats", "--png-dir", "--png-every"})
        EXPECT_NE(std::string::npos, Usage.find(Option)) << Option;
    // Running up to FormationCount brings a newly added formation under the check without an edit
    // here.
    for (std::int32_t Mode = 0; Mode < FormationCount; ++Mode)
        EXPECT_NE(std::string::npos, Usage.find(FormationName(Mode))) << Mode;
    for (const char* Key : {"Esc", "left-drag", "F2", "W A S D"})
        EXPECT_NE(std::string::npos, Usage.find(Key)) << Key;
    // The exact text is compared, so a version change has to be made here too.
    EXPECT_EQ("Tolvern06 1.0", VersionText());
}

}  // namespace
