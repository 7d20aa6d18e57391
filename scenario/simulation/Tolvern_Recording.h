#pragma once
// Recordings of runs. The physics repeats bit for bit; what differs between
// two runs is the clock, the input and the lights' seed, so a recording holds
// those: the settings and seed once, then every clock reading and every input
// in the order the run took them, each frame marked. A recording is read in
// full and checked before anything runs. The format is in the README.
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "scenario/simulation/Tolvern_Input.h"
#include "scenario/simulation/Tolvern_RunFileError.h"
#include "scenario/simulation/Tolvern_Settings.h"

constexpr std::uint32_t RecordingVersion = 1;

// What a run ended with, as its result line shows it.
struct TRunResult {
    long Frames = 0;
    // Physics steps the frames took (a rebuild's own two not counted).
    long Steps = 0;
    // StateHash of the boxes at the end.
    std::uint64_t Hash = 0;
};

struct TRecordingHeader {
    TSettings Settings;
    std::uint32_t Seed = 0;       // the lights' colours
    std::uint64_t Frequency = 0;  // clock ticks a second
};

// A recording read and checked in full.
struct TRecording {
    std::string Name;  // its file, for errors
    TRecordingHeader Header;
    TRunResult Result;
    // The records between the header and the end record, as in the file.
    std::vector<std::uint8_t> Records;
};

// A recording that cannot be read or written: what() names the file and what is wrong.
class ERecordingError : public ERunFileError {
public:
    using ERunFileError::ERunFileError;
};

// Reads and checks the recording File. Throws ERecordingError.
TRecording ReadRecording(const std::string& File);
// The same for bytes already read; Name stands for the file in errors.
TRecording ParseRecording(const std::vector<std::uint8_t>& Bytes, const std::string& Name);

// A record's bytes, as they go into the file.
class TBytesOut;

class TRecordingWriter {
public:
    // Creates File and writes the header. Throws ERecordingError.
    TRecordingWriter(const std::string& File, const TRecordingHeader& Header);
    TRecordingWriter(const TRecordingWriter&) = delete;
    TRecordingWriter& operator=(const TRecordingWriter&) = delete;

    void Clock(std::uint64_t Ticks);
    void Frame();
    void Input(const TInputEvent& Event);
    // The end record. Throws ERecordingError when the file did not take everything.
    void Finish(const TRunResult& Result);

private:
    std::string FFile;
    std::ofstream FOut;
    std::uint64_t FChecksum;

    void Put(const TBytesOut& Out);
};

// A replay's place in its recording.
class TReplayCursor {
public:
    explicit TReplayCursor(const TRecording& Recording) : FRecording(Recording) {}

    // The ticks of the run's next clock reading. Throws ERecordingError when
    // the recording has none here: the replay has left the recorded run.
    std::uint64_t NextTicks();
    // Hands the inputs before the next frame to Apply, in order, and enters
    // that frame; false at the end, after the inputs that came last.
    bool NextFrame(const std::function<void(const TInputEvent&)>& Apply);
    // How often the run read the clock while it started.
    int ReadingsBeforeFirstFrame() const;

private:
    const TRecording& FRecording;
    std::size_t FNext = 0;  // in FRecording.Records

    [[noreturn]] void Diverged(const std::string& How) const;
};

struct TPerformanceClock;

// While it lives, the performance counter reads Source (the system's clock
// unless given) and every reading is written to Writer.
class TRecordedClock {
public:
    explicit TRecordedClock(TRecordingWriter& Writer);
    TRecordedClock(TRecordingWriter& Writer, const TPerformanceClock& Source);
    ~TRecordedClock();
    TRecordedClock(const TRecordedClock&) = delete;
    TRecordedClock& operator=(const TRecordedClock&) = delete;
};

// While it lives, the performance counter reads the recording's ticks instead of time.
class TReplayedClock {
public:
    TReplayedClock(TReplayCursor& Cursor, std::uint64_t Frequency);
    ~TReplayedClock();
    TReplayedClock(const TReplayedClock&) = delete;
    TReplayedClock& operator=(const TReplayedClock&) = delete;
};

// The system's counter frequency, for a new recording's header.
std::uint64_t SystemClockFrequency();

// FNV-1a, 64 bits, continuing from Hash.
constexpr std::uint64_t FnvOffset = 1469598103934665603ull;
std::uint64_t Fnv1a(const std::uint8_t* Bytes, std::size_t Count, std::uint64_t Hash = FnvOffset);
