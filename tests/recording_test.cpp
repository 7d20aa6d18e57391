// Recordings: a recorded run replays to the same state whatever its frame
// times and input, and a file that is not an intact recording is refused
// with its name and what is wrong, before anything runs.
#include "scenario/simulation/Tolvern_Recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Kx_Timer.h"
#include "platform/win32/Win32_Counter.h"
#include "platform/win32/Windows.h"
#include "scenario/simulation/Tolvern_Cycle.h"
#include "scenario/simulation/Tolvern_Formations.h"
#include "scenario/simulation/Tolvern_Headless.h"
#include "tests/temp_folder.h"

namespace {

// Runs the simulation on a hand-driven clock while a writer notes its inputs and clock readings,
// then parses the file and replays it headless, comparing the two result lines. RecordRun produces
// the recordings used by the replay, damage and cursor tests. The damage tests work on the bytes
// in memory: they alter a copy of one intact recording, give it a new checksum where the fault
// must lie elsewhere, and compare the message that Refusal returns. With this frequency one clock
// tick is a microsecond, so every tick count below reads as microseconds.
constexpr std::int64_t Frequency = 1'000'000;

using TBytes = std::vector<std::uint8_t>;

// Frame times in microseconds: mostly 1/60 s, some slow frames, stalls now
// and then, one longer than the timer's one-second limit.
std::int64_t UnevenTicks(int Frame) {
    // The order of the tests matters where they overlap: frame 291 divides by both 97 and 3 and
    // has to be a stall of 303'201, not a slow frame of 40'000. Frame 1 takes 16'668.
    if (Frame == 250) return 1'700'000;
    if (Frame % 97 == 0) return 300'000 + Frame * 11;
    return Frame % 3 == 0 ? 40'000 : 16'667 + Frame % 7;
}

using TInputs = std::function<std::vector<TInputEvent>(int Frame)>;

// A run recorded as the demo records one, without the window: before each
// frame its inputs are written and applied, then the frame is marked and run
// on a clock that advances by Ticks(Frame).
TRunResult RecordRun(const std::string& File, const TSettings& Settings, int Frames,
                     const std::function<std::int64_t(int)>& Ticks, const TInputs& Inputs) {
    // The seed 1234 goes into the header only; the first test reads it back from there.
    TRecordingWriter Writer(File, {Settings, 1234, Frequency});
    std::int64_t Now = 5'000'000;
    // Captures Now by reference, so adding to Now is what moves the clock. It is declared before
    // the timer and outlives it, so that readings taken while the timer starts up are recorded
    // too.
    const TRecordedClock Recorded(Writer, {[&Now] { return Now; }, [] { return Frequency; }});
    TKx_Timer Clock;
    TTolvernSim Sim;
    Sim.SetSettings(Settings);
    Sim.StartRun();
    Now += 80'000;  // the start-up's own time
    Clock.Update();
    for (int Frame = 1; Frame <= Frames; ++Frame) {
        // Each event goes to the writer and to the simulation in the same order, and ahead of the
        // frame mark, because a replay hands a frame its inputs when it steps to that frame.
        for (const TInputEvent& Event : Inputs(Frame)) {
            Writer.Input(Event);
            Sim.ApplyInput(Event);
        }
        // The mark comes before the clock reading that Sim.Frame takes, so the reading belongs to
        // this frame. Marked later, it would count towards the frame before.
        Writer.Frame();
        Now += Ticks(Frame);
        Sim.Frame(Clock);
    }
    const TRunResult Result = Sim.Result();
    // Writes the end record, which holds the result and the frame count. Without it the reader
    // refuses the file as truncated.
    Writer.Finish(Result);
    return Result;
}

// First and Second are formation numbers, and the reader accepts only 0 to 4 for them. Fields not
// set here keep their defaults.
TSettings Settings(std::int32_t First, std::int32_t Second, std::int32_t Delay) {
    TSettings S;
    S.FirstMode = First;
    S.SecondMode = Second;
    S.SwitchDelay = Delay;
    return S;
}

// Code is a Windows virtual key code, which for digits and capital letters equals the character
// itself.
TInputEvent Key(TInputKind Kind, std::uint16_t Code) { return {Kind, Code}; }

// Straight down onto the box in Slot of formation Mode.
TRay RayOnto(std::int32_t Mode, int Slot) {
    // The direction has length 1, as the reader demands of a picked ray.
    const TVector3 At = FormationPosition(Mode, Slot);
    return {{At.x, At.y + 30, At.z}, {0, -1, 0}};
}

// Keys of every kind, a pause with a step, slow motion, hold, and a box picked, dragged and let go.
std::vector<TInputEvent> Busy(int Frame) {
    // The two P releases at 90 and 100 enclose the O at 95, so the step falls within the pause.
    // The pick at 200 and the release at 260 likewise enclose the drag.
    switch (Frame) {
    case 40: return {Key(TInputKind::KeyDown, '3'), Key(TInputKind::KeyUp, '3')};
    case 90: return {Key(TInputKind::KeyUp, 'P')};
    case 95: return {Key(TInputKind::KeyUp, 'O')};
    case 100: return {Key(TInputKind::KeyUp, 'P'), Key(TInputKind::KeyUp, VK_OEM_MINUS)};
    case 150: return {Key(TInputKind::KeyUp, VK_ADD), Key(TInputKind::KeyUp, 'H')};
    case 200: return {{TInputKind::Pick, 0, 0, 0, RayOnto(2, 500)}};
    case 260: return {{TInputKind::Release}};
    case 270: return {{TInputKind::Turn, 0, 3.5f, -1.0f}, Key(TInputKind::KeyUp, 'H')};
    default: break;
    }
    // The drag moves along z from -29 at frame 201 to 29 at frame 259. The 1.7 second frame of
    // UnevenTicks, 250, falls inside it.
    if (Frame > 200 && Frame < 260)
        return {{TInputKind::Drag, 0, 0, 0, {{0, 40, float(Frame - 230)}, {0, -1, 0}}}};
    return {};
}

std::vector<TInputEvent> None(int) { return {}; }

TBytes ReadBytes(const std::string& File) {
    // Stream buffer iterators take the bytes raw, without skipping white space. A file that cannot
    // be opened gives an empty vector, not an error.
    std::ifstream In(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& File, const TBytes& Bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // this returns. Empty Bytes leave an empty file.
    std::ofstream(File, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// The message a refusal of Bytes gives, or "" when they are accepted.
std::string Refusal(const TBytes& Bytes) {
    // Catches only the recording error; any other exception leaves the helper and fails the test
    // that called it.
    try {
        ParseRecording(Bytes, "run.rec");
    } catch (const ERecordingError& Error) {
        return Error.what();
    }
    return "";
}

class RecordingTest : public ::testing::Test {
protected:
    TTempFolder Folder{"recording"};
    // Joins the names and creates nothing, so a test can also ask for the path of a file that must
    // be missing.
    std::string PathOf(const std::string& Name) const { return (Folder.Path() / Name).string(); }
};

TEST_F(RecordingTest, AnUnevenRunWithInputReplaysToTheSameResult) {
    const std::string File = PathOf("busy.rec");
    // 420 frames run past the last input at frame 270 and past the fourth stall at 388.
    const TRunResult Recorded = RecordRun(File, Settings(0, 2, 4), 420, UnevenTicks, Busy);
    const TRecording Recording = ReadRecording(File);
    EXPECT_EQ(1234u, Recording.Header.Seed);
    EXPECT_EQ(2, Recording.Header.Settings.SecondMode);
    // Checks the result stored in the file first, then the one the replay works out anew; both
    // must match the live run.
    EXPECT_EQ(ResultLine(Recorded), ResultLine(Recording.Result));
    EXPECT_EQ(ResultLine(Recorded), ResultLine(ReplayHeadless(Recording)));

    // The input and the frame times are what made it: without either it ends elsewhere.
    const TRunResult Still = RecordRun(PathOf("still.rec"), Settings(0, 2, 4), 420, UnevenTicks, None);
    EXPECT_NE(Recorded.Hash, Still.Hash);
    const TRunResult Even = RecordRun(
        PathOf("even.rec"), Settings(0, 2, 4), 420, [](int) { return 16'667; }, Busy);
    EXPECT_NE(Recorded.Hash, Even.Hash);
    EXPECT_NE(Recorded.Steps, Even.Steps);
}

TEST_F(RecordingTest, SixtySecondsWithKeysInEveryFrameStayUnderAMegabyteAndReplayExactly) {
    // A fast machine's frames: 4 to 20 ms, about 5000 in the minute.
    const auto Fast = [](int Frame) -> std::int64_t { return 4'000 + (Frame * 7919) % 16'000; };
    const std::uint16_t Keys[] = {'W', 'A', 'S', 'D', 'L', 'Q'};
    const std::uint16_t Rebuilds[] = {'1', '2', '3', '4', '5', 'R'};
    const auto EveryFrame = [&](int Frame) {
        const std::uint16_t Held = Keys[Frame % 6];
        std::vector<TInputEvent> Events = {Key(TInputKind::KeyDown, Held), Key(TInputKind::KeyUp, Held)};
        // A rebuild key every 400 frames: frame 400 releases '2', frame 2000 'R' and frame 2400
        // wraps round to '1'.
        if (Frame % 400 == 0) Events.push_back(Key(TInputKind::KeyUp, Rebuilds[(Frame / 400) % 6]));
        return Events;
    };
    int Frames = 0;
    // Counts frames until their times add up to a minute. The count is raised before Fast sees it,
    // so the sum covers frames 1 to Frames, the same ones RecordRun asks for.
    for (std::int64_t Ticks = 0; Ticks < 60 * Frequency; Ticks += Fast(++Frames)) continue;
    const std::string File = PathOf("minute.rec");
    const TRunResult Recorded = RecordRun(File, Settings(3, 2, 7), Frames, Fast, EveryFrame);
    EXPECT_LT(std::filesystem::file_size(File), 1u << 20);
    EXPECT_EQ(ResultLine(Recorded), ResultLine(ReplayHeadless(ReadRecording(File))));
}

// A small recording whose every byte can be damaged in turn.
class DamagedRecordingTest : public RecordingTest {
protected:
    void SetUp() override {
        // Six frames keep the file short, since the tests parse it again for every length and
        // several times for every byte. The frame count case below relies on the six.
        RecordRun(PathOf("small.rec"), Settings(1, 4, 2), 6, UnevenTicks, [](int Frame) {
            return Frame == 3 ? std::vector<TInputEvent>{Key(TInputKind::KeyUp, 'R'),
                                                         {TInputKind::Pick, 0, 0, 0, RayOnto(1, 9)}}
                              : std::vector<TInputEvent>{};
        });
        Intact = ReadBytes(PathOf("small.rec"));
    }

    // Bytes with a new checksum, as a writer that meant them would seal them.
    static TBytes Sealed(TBytes Bytes) {
        // The checksum fills the last 8 bytes, lowest byte first, and covers everything before
        // them. Bytes must hold at least 8, or At wraps round. The parameter is a copy, so the
        // caller's bytes stay as they were.
        const std::size_t At = Bytes.size() - 8;
        const std::uint64_t Checksum = Fnv1a(Bytes.data(), At);
        for (std::size_t I = 0; I < 8; ++I) Bytes[At + I] = std::uint8_t(Checksum >> (8 * I));
        return Bytes;
    }

    static void PutU32(TBytes& Bytes, std::size_t At, std::uint32_t Value) {
        // Lowest byte first, as the format stores numbers: 2 becomes 02 00 00 00. The four bytes
        // from At must already exist.
        for (std::size_t I = 0; I < 4; ++I) Bytes[At + I] = std::uint8_t(Value >> (8 * I));
    }

    TBytes Intact;
};

TEST_F(DamagedRecordingTest, EveryTruncationAndEveryFlippedByteIsRefused) {
    // If the intact bytes were refused, every check below would pass without showing anything.
    ASSERT_EQ("", Refusal(Intact));
    for (std::size_t Size = 0; Size < Intact.size(); ++Size) {
        const std::string Message = Refusal(TBytes(Intact.begin(), Intact.begin() + std::ptrdiff_t(Size)));
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(0u, Message.rfind("'run.rec' ", 0)) << "cut to " << Size << " bytes: " << Message;
    }
    // Runs over the checksum's own bytes as well. Each mask is nonzero, so the byte differs every
    // time: the lowest bit, the highest bit, then all eight.
    for (std::size_t At = 0; At < Intact.size(); ++At)
        for (std::uint8_t Flip : {0x01, 0x80, 0xff}) {
            TBytes Damaged = Intact;
            Damaged[At] ^= Flip;
            EXPECT_NE("", Refusal(Damaged)) << "byte " << At << " ^ " << int(Flip);
        }
}

TEST_F(DamagedRecordingTest, EachFaultIsNamed) {
    // The end record takes the last 33 bytes, checksum included. Anything inserted at End
    // therefore stands as one more record after the last frame.
    const std::size_t End = Intact.size() - 33;
    // Works on a copy of Intact and seals it again, which leaves the change itself as the fault to
    // be named. Only the checksum case passes false.
    const auto With = [&](const std::function<void(TBytes&)>& Change, bool Seal = true) {
        TBytes Bytes = Intact;
        Change(Bytes);
        return Seal ? Sealed(Bytes) : Bytes;
    };
    const auto AtEnd = [&](const std::string& Problem) {
        return Problem + " at byte " + std::to_string(End);
    };
    const auto Float = [](TBytes& Bytes, float Value) {
        // Appends the float's four bytes as they lie in memory, which fits the format on a
        // little-endian machine.
        std::uint8_t Raw[4];
        std::memcpy(Raw, &Value, 4);
        Bytes.insert(Bytes.end(), Raw, Raw + 4);
    };
    struct Case {
        TBytes Bytes;
        std::string Message;
    };
    const Case Cases[] = {
        {{}, "is empty"},
        {TBytes{'T', 'O', 'L'}, "is not a Tolvern06 recording"},
        {With([](TBytes& B) { B[0] = 'X'; }), "is not a Tolvern06 recording"},
        {With([](TBytes& B) { PutU32(B, 8, 2); }),
         "is a recording of version 2, newer than this program reads (1)"},
        {With([](TBytes& B) { PutU32(B, 8, 0); }), "is a recording of version 0, which no program writes"},
        {With([](TBytes& B) { PutU32(B, 12, 5); }), "names formation 5, not one of 0 to 4"},
        {With([](TBytes& B) { PutU32(B, 16, std::uint32_t(-1)); }), "names formation -1, not one of 0 to 4"},
        {With([](TBytes& B) { std::fill(B.begin() + 28, B.begin() + 36, 0); }),
         "has a clock of 0 ticks a second"},
        {With([](TBytes& B) { B[40] ^= 1; }, false), "is damaged: its checksum does not match its contents"},
        {With([&](TBytes& B) { B.insert(B.begin() + std::ptrdiff_t(End), 'Z'); }),
         AtEnd("has an unknown record 90")},
        {With([&](TBytes& B) { B.insert(B.begin() + std::ptrdiff_t(End), 'F'); }),
         "counts 6 frames at its end but holds 7"},
        {With([&](TBytes& B) {
             // The tag takes one byte, so the bad first number is reported at End + 1.
             TBytes Turn = {'C'};
             Float(Turn, std::nanf(""));
             Float(Turn, 0);
             B.insert(B.begin() + std::ptrdiff_t(End), Turn.begin(), Turn.end());
         }),
         "has a number that is not finite or out of range at byte " + std::to_string(End + 1)},
        {With([&](TBytes& B) {
             // The number out of range is the second of six: one byte of tag and four of the first
             // float put it at End + 5.
             TBytes Drag = {'M'};
             for (float V : {0.0f, 1e8f, 0.0f, 0.0f, -1.0f, 0.0f}) Float(Drag, V);
             B.insert(B.begin() + std::ptrdiff_t(End), Drag.begin(), Drag.end());
         }),
         "has a number that is not finite or out of range at byte " + std::to_string(End + 5)},
        {With([&](TBytes& B) {
             // Each number here is finite and in range; only the direction, of length 2, is wrong.
             // The message gives the start of the ray, just after the tag.
             TBytes Pick = {'P'};
             for (float V : {0.0f, 1.0f, 0.0f, 0.0f, -2.0f, 0.0f}) Float(Pick, V);
             B.insert(B.begin() + std::ptrdiff_t(End), Pick.begin(), Pick.end());
         }),
         "has a ray whose direction is not of unit length at byte " + std::to_string(End + 1)},
        {TBytes(Intact.begin(), Intact.end() - 33), "ends before its end record (truncated?)"},
        {TBytes(Intact.begin(), Intact.end() - 1), "ends early, inside a record at byte "},
    };
    for (const Case& C : Cases) {
        const std::string Message = Refusal(C.Bytes);
        // Only the start has to match, so a case may leave out the byte number at its end, as the
        // last one does.
        EXPECT_EQ(0u, Message.rfind("'run.rec' " + C.Message, 0)) << Message;
    }
    TBytes Trailing = Intact;
    // The added byte lies just past the intact recording, so the position reported equals the old
    // size.
    Trailing.push_back(0);
    EXPECT_EQ("'run.rec' goes on after its end record, at byte " + std::to_string(Intact.size()),
              Refusal(Trailing));
}

TEST_F(RecordingTest, ThingsThatAreNotRecordingFilesAreRefusedWithoutWaiting) {
    // Opening a FIFO for reading normally blocks until something opens it for writing, so the
    // reader has to refuse it by its type before that.
    const std::string Fifo = PathOf("fifo");
    MakeNotRegularFiles(Fifo);
    // Named so that it lasts to the end of the test, across all the reads below.
    const TReaderTimeout Timeout;
    const std::string Empty = PathOf("empty.rec");
    WriteBytes(Empty, {});
    const std::pair<std::string, std::string> Cases[] = {
        {Fifo, "is not a file"},
        {Folder.Path().string(), "is not a file"},
        {PathOf("missing.rec"), "does not exist"},
        {Empty, "is empty"},
    };
    for (const auto& [File, Problem] : Cases) {
        try {
            ReadRecording(File);
            ADD_FAILURE() << "read " << File;
        } catch (const ERecordingError& Error) {
            // Compares the whole message, unlike the prefix checks above.
            EXPECT_EQ("'" + File + "' " + Problem, Error.what());
        }
    }
}

TEST_F(RecordingTest, AWriterThatCannotWriteSaysSo) {
    // The folder does not exist and the writer does not create it, so the constructor itself
    // throws.
    EXPECT_THROW(TRecordingWriter(PathOf("no/such/folder.rec"), {}), ERecordingError);
    // On Linux /dev/full opens normally and fails each write for lack of space.
    TRecordingWriter Full("/dev/full", {});
    // Enough frames to overflow a usual stream buffer, so a write can fail long before the end.
    // Frame stands outside the try block and must not throw; the failure has to come out of
    // Finish.
    for (int Frame = 0; Frame < 20000; ++Frame) Full.Frame();
    try {
        Full.Finish({});
        ADD_FAILURE() << "a full disk passed for a written recording";
    } catch (const ERecordingError& Error) {
        EXPECT_EQ(std::string("'/dev/full' could not be written in full"), Error.what());
    }
}

TEST_F(RecordingTest, AReplayThatLeavesItsRecordingStops) {
    const std::string File = PathOf("two.rec");
    RecordRun(File, Settings(2, 3, 9), 2, UnevenTicks, None);
    const TRecording Recording = ReadRecording(File);
    TReplayCursor Cursor(Recording);
    // These are the clock readings taken during start-up, before the first frame mark. A replay
    // must use them up before it asks for a frame.
    EXPECT_EQ(2, Cursor.ReadingsBeforeFirstFrame());
    EXPECT_THROW(Cursor.NextFrame([](const TInputEvent&) {}), ERecordingError)
        << "readings left before a frame";
    // A fresh cursor, with both start-up readings taken this time, so the first frame can be
    // entered.
    TReplayCursor Ahead(Recording);
    Ahead.NextTicks();
    Ahead.NextTicks();
    ASSERT_TRUE(Ahead.NextFrame([](const TInputEvent&) {}));
    // The only reading recorded for this frame; the next one asks for more than the recorded run
    // took.
    Ahead.NextTicks();
    try {
        Ahead.NextTicks();
        ADD_FAILURE() << "a reading the recorded frame did not take";
    } catch (const ERecordingError& Error) {
        EXPECT_EQ(0u, std::string(Error.what())
                          .rfind("'" + File +
                                     "' does not fit this run (a recording of another build?): the "
                                     "replay read the clock more often than the recorded run",
                                 0))
            << Error.what();
    }
}

}  // namespace
