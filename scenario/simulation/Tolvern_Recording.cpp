/*
 * Turns a run's clock readings, frames and inputs into a file of tagged little-endian records, and
 * such a file back into the same sequence. While recording, the writer appends the header, then
 * each record as it comes, and keeps a running checksum that Finish stores last. Reading goes the
 * other way: ParseRecording checks the header, the checksum and each record before it hands out a
 * TRecording, and the replay cursor then decodes the kept bytes again, one record at a time. The
 * two clock classes tie this to the performance counter: one writes differences between readings,
 * the other adds them up through the cursor. Replayed code must read the clock and enter frames in
 * the recorded order, or the cursor throws.
 */
#include "scenario/simulation/Tolvern_Recording.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/win32/Win32_Counter.h"
#include "scenario/simulation/Tolvern_Formations.h"

// Little-endian writing into a buffer of the largest record's size (the
// header), so that recording a frame takes no allocation.
class TBytesOut {
public:
    // The header takes 8 + 4 + 3 * 4 + 4 + 8 = 36 bytes. The next longest buffers, a pick or drag
    // (tag and six floats) and the end record without its checksum, take 25.
    static constexpr std::size_t Capacity = 36;
    std::array<std::uint8_t, Capacity> Bytes{};
    std::size_t Size = 0;

    // The checked at() makes a record that outgrows Capacity throw instead of writing past the
    // array.
    void U8(std::uint8_t Value) { Bytes.at(Size++) = Value; }
    void U16(std::uint16_t Value) { Unsigned(Value, 2); }
    void U32(std::uint32_t Value) { Unsigned(Value, 4); }
    void U64(std::uint64_t Value) { Unsigned(Value, 8); }
    void F32(float Value) {
        std::uint32_t Bits;
        std::memcpy(&Bits, &Value, 4);
        U32(Bits);
    }
    // Seven bits a byte, low first; the top bit says more follow.
    void Varint(std::uint64_t Value) {
        // 300 is 0x12C: the first byte is 0xAC (low seven bits 0x2C plus the top bit), then 300 >>
        // 7 = 2 ends it. A full 64-bit value takes ten bytes.
        for (; Value >= 0x80; Value >>= 7) U8(std::uint8_t(Value | 0x80));
        U8(std::uint8_t(Value));
    }

private:
    void Unsigned(std::uint64_t Value, int Count) {
        for (int I = 0; I < Count; ++I) U8(std::uint8_t(Value >> (8 * I)));
    }
};

namespace {

constexpr char Magic[8] = {'T', 'O', 'L', 'V', '0', '6', 'R', 'C'};
constexpr std::size_t HeaderBytes = 36;
static_assert(HeaderBytes <= TBytesOut::Capacity);
// The end record: its tag, then frames, steps, hash and the checksum.
constexpr std::size_t EndBytes = 1 + 4 * 8;
// Far beyond any real run: a minute with keys in every frame takes about 60 kB.
constexpr std::uintmax_t MaxFileBytes = std::uintmax_t(64) << 20;
// Further than the camera flies in days, and turns larger than any mouse makes.
constexpr float MaxCoordinate = 1e7f;
constexpr float MaxTurn = 1e6f;
// A direction further than this from unit length was not made by a cursor.
constexpr float UnitTolerance = 1e-3f;

// Record tags: one byte each.
enum : std::uint8_t {
    TagClock = 'T',
    TagFrame = 'F',
    TagKeyDown = 'D',
    TagKeyUp = 'U',
    TagTurn = 'C',
    TagPick = 'P',
    TagDrag = 'M',
    TagRelease = 'R',
    TagEnd = 'E',
};

// Being noreturn, it lets functions such as TBytesIn::Varint and ParseRecording end in a refusal
// without returning a value.
[[noreturn]] void Refuse(const std::string& Name, const std::string& Problem) {
    throw ERecordingError("'" + Name + "' " + Problem);
}

// Little-endian reading that refuses to run past the end.
class TBytesIn {
public:
    // Bytes and Name are held by reference and must outlive the reader. Start must not exceed End,
    // since Unsigned subtracts the position from the end without a sign.
    TBytesIn(const std::vector<std::uint8_t>& Bytes, std::size_t End, const std::string& Name,
             std::size_t Start = 0)
        : FBytes(Bytes), FEnd(End), FName(Name), FPos(Start) {}

    bool AtEnd() const { return FPos == FEnd; }
    std::size_t Position() const { return FPos; }
    std::uint8_t U8() { return std::uint8_t(Unsigned(1)); }
    std::uint16_t U16() { return std::uint16_t(Unsigned(2)); }
    std::uint32_t U32() { return std::uint32_t(Unsigned(4)); }
    std::uint64_t U64() { return Unsigned(8); }
    // A finite number no larger than Limit.
    float F32(float Limit) {
        const std::uint32_t Bits = U32();
        float Value;
        std::memcpy(&Value, &Bits, 4);
        // Written as a negated <= so that a NaN, which fails each comparison, is refused along
        // with infinities and numbers that are too large.
        if (!(std::fabs(Value) <= Limit))
            Refuse(FName, "has a number that is not finite or out of range at byte " + Here(4));
        return Value;
    }
    std::uint64_t Varint() {
        std::uint64_t Value = 0;
        for (int Shift = 0; Shift < 64; Shift += 7) {
            const std::uint8_t Byte = U8();
            // Nine bytes have filled 63 bits, so the tenth may only add one bit. A larger byte
            // either carries bits beyond the 64th or announces an eleventh byte, and both end in
            // the refusal below.
            if (Shift == 63 && Byte > 1) break;
            Value |= std::uint64_t(Byte & 0x7f) << Shift;
            if (!(Byte & 0x80)) return Value;
        }
        Refuse(FName, "has a clock reading too large for 64 bits at byte " + Here(0));
    }

private:
    const std::vector<std::uint8_t>& FBytes;
    std::size_t FEnd;
    const std::string& FName;
    std::size_t FPos;

    std::string Here(std::size_t Back) const { return std::to_string(FPos - Back); }
    std::uint64_t Unsigned(int Count) {
        // Compares what is left with what is needed, before any byte is taken, so the position
        // named is where the missing value would start.
        if (FEnd - FPos < std::size_t(Count))
            Refuse(FName, "ends early, inside a record at byte " + std::to_string(FPos) + " (truncated?)");
        std::uint64_t Value = 0;
        for (int I = 0; I < Count; ++I) Value |= std::uint64_t(FBytes[FPos++]) << (8 * I);
        return Value;
    }
};

// The order and widths here must match ReadHeader, and their sum must stay HeaderBytes, which
// CheckChecksum uses for the smallest possible file.
TBytesOut HeaderBytesOf(const TRecordingHeader& Header) {
    TBytesOut Out;
    for (char Letter : Magic) Out.U8(std::uint8_t(Letter));
    Out.U32(RecordingVersion);
    Out.U32(std::uint32_t(Header.Settings.FirstMode));
    Out.U32(std::uint32_t(Header.Settings.SecondMode));
    Out.U32(std::uint32_t(Header.Settings.SwitchDelay));
    Out.U32(Header.Seed);
    Out.U64(Header.Frequency);
    return Out;
}

std::int32_t FormationIn(TBytesIn& In, const std::string& Name) {
    // The signed conversion turns values from 0x80000000 up into negative numbers, which the lower
    // bound then refuses.
    const auto Mode = std::int32_t(In.U32());
    if (Mode < 0 || Mode >= FormationCount)
        Refuse(Name, "names formation " + std::to_string(Mode) + ", not one of 0 to " +
                         std::to_string(FormationCount - 1));
    return Mode;
}

TRecordingHeader ReadHeader(TBytesIn& In, const std::string& Name) {
    // AtEnd is asked first so that a file shorter than the magic is reported as no recording
    // rather than as one that ends early.
    for (char Expected : Magic)
        if (In.AtEnd() || In.U8() != std::uint8_t(Expected)) Refuse(Name, "is not a Tolvern06 recording");
    const std::uint32_t Version = In.U32();
    if (Version > RecordingVersion)
        Refuse(Name, "is a recording of version " + std::to_string(Version) +
                         ", newer than this program reads (" + std::to_string(RecordingVersion) + ")");
    if (Version == 0) Refuse(Name, "is a recording of version 0, which no program writes");
    TRecordingHeader Header;
    Header.Settings.FirstMode = FormationIn(In, Name);
    Header.Settings.SecondMode = FormationIn(In, Name);
    Header.Settings.SwitchDelay = std::int32_t(In.U32());
    Header.Seed = In.U32();
    Header.Frequency = In.U64();
    // The replayed clock returns its frequency as a signed 64-bit number, so zero and anything
    // above INT64_MAX are stopped here.
    if (Header.Frequency == 0 || Header.Frequency > std::uint64_t(INT64_MAX))
        Refuse(Name, "has a clock of " + std::to_string(Header.Frequency) + " ticks a second");
    return Header;
}

TRay RayIn(TBytesIn& In, const std::string& Name) {
    const std::size_t Start = In.Position();
    TRay Ray;
    for (float* Value :
         {&Ray.Origin.x, &Ray.Origin.y, &Ray.Origin.z, &Ray.Direction.x, &Ray.Direction.y, &Ray.Direction.z})
        *Value = In.F32(MaxCoordinate);
    // The direction has only been range-checked so far; its length must also lie between 0.999 and
    // 1.001.
    if (std::fabs(std::sqrt(double(SquaredLength(Ray.Direction))) - 1) > UnitTolerance)
        Refuse(Name, "has a ray whose direction is not of unit length at byte " + std::to_string(Start));
    return Ray;
}

// The tag has already been read, so only the fields follow, in the order TRecordingWriter::Input
// writes them. An unknown tag can't be skipped because its length isn't known, and the byte
// reported for it is one back from the reader's position.
TInputEvent InputIn(std::uint8_t Tag, TBytesIn& In, const std::string& Name) {
    TInputEvent Event;
    switch (Tag) {
    case TagKeyDown:
        Event.Kind = TInputKind::KeyDown;
        Event.Key = In.U16();
        break;
    case TagKeyUp:
        Event.Kind = TInputKind::KeyUp;
        Event.Key = In.U16();
        break;
    case TagTurn:
        Event.Kind = TInputKind::Turn;
        Event.Yaw = In.F32(MaxTurn);
        Event.Pitch = In.F32(MaxTurn);
        break;
    case TagPick:
        Event.Kind = TInputKind::Pick;
        Event.Ray = RayIn(In, Name);
        break;
    case TagDrag:
        Event.Kind = TInputKind::Drag;
        Event.Ray = RayIn(In, Name);
        break;
    case TagRelease: Event.Kind = TInputKind::Release; break;
    default:
        Refuse(Name, "has an unknown record " + std::to_string(Tag) + " at byte " +
                         std::to_string(In.Position() - 1));
    }
    return Event;
}

enum class TRecordKind : std::uint8_t { Clock, Frame, Input, End };

struct TRecord {
    // End is the default, so a TRecord left untouched means that nothing follows. RecordIn and
    // RecordAt both rely on this.
    TRecordKind Kind = TRecordKind::End;
    std::uint64_t Ticks = 0;  // Clock: since the reading before
    TInputEvent Event;        // Input
};

// The record at In's place; In is left after it, or after the end record's tag.
TRecord RecordIn(TBytesIn& In, const std::string& Name) {
    TRecord Record;
    const std::uint8_t Tag = In.U8();
    // The totals behind the end tag are left unread for EndIn, which needs the frame count to
    // compare them with.
    if (Tag == TagEnd) return Record;
    if (Tag == TagClock) {
        Record.Kind = TRecordKind::Clock;
        Record.Ticks = In.Varint();
    } else if (Tag == TagFrame) {
        Record.Kind = TRecordKind::Frame;
    } else {
        Record.Kind = TRecordKind::Input;
        Record.Event = InputIn(Tag, In, Name);
    }
    return Record;
}

// The checksum covers every byte before it; checked first, so that a flipped
// byte reads as damage rather than as whatever the flip happens to make.
void CheckChecksum(const std::vector<std::uint8_t>& Bytes, const std::string& Name) {
    // A file too short for a header and an end record (36 + 33 = 69 bytes), or without the end tag
    // 33 bytes before its end, has no checksum to find. It is left to the walk over the records,
    // which can say where it breaks off.
    if (Bytes.size() < HeaderBytes + EndBytes || Bytes[Bytes.size() - EndBytes] != TagEnd) return;
    const std::size_t At = Bytes.size() - 8;
    std::uint64_t Stored = 0;
    for (std::size_t I = 0; I < 8; ++I) Stored |= std::uint64_t(Bytes[At + I]) << (8 * I);
    if (Stored != Fnv1a(Bytes.data(), At))
        Refuse(Name, "is damaged: its checksum does not match its contents");
}

TRunResult EndIn(TBytesIn& In, long FramesHeld, const std::string& Name) {
    TRunResult Result;
    const std::uint64_t Frames = In.U64();
    Result.Steps = long(In.U64());
    Result.Hash = In.U64();
    // Still has to be read, since the AtEnd test below expects the reader to stand behind it.
    In.U64();  // the checksum, already checked
    if (Frames != std::uint64_t(FramesHeld))
        Refuse(Name, "counts " + std::to_string(Frames) + " frames at its end but holds " +
                         std::to_string(FramesHeld));
    // This also ensures that the end tag stood exactly EndBytes before the end of the file, where
    // CheckChecksum looked for it, so no recording is accepted with its checksum uncompared.
    if (!In.AtEnd()) Refuse(Name, "goes on after its end record, at byte " + std::to_string(In.Position()));
    Result.Frames = FramesHeld;
    return Result;
}

std::string SystemError(int Number) { return std::generic_category().message(Number); }

}  // namespace

// Hashing in pieces, each continuing from the last result, gives the same value as hashing all
// bytes at once. The writer sums record by record and CheckChecksum in one pass, and the two agree
// because of this.
std::uint64_t Fnv1a(const std::uint8_t* Bytes, std::size_t Count, std::uint64_t Hash) {
    for (std::size_t I = 0; I < Count; ++I) Hash = (Hash ^ Bytes[I]) * 1099511628211ull;
    return Hash;
}

// Walks through each record once to validate it and count the frames, and keeps the raw bytes
// instead of the decoded records. The replay can then decode them again without meeting a
// malformed one.
TRecording ParseRecording(const std::vector<std::uint8_t>& Bytes, const std::string& Name) {
    if (Bytes.empty()) Refuse(Name, "is empty");
    TBytesIn In(Bytes, Bytes.size(), Name);
    TRecording Recording;
    Recording.Name = Name;
    // Comes before the checksum so that a foreign file or a newer version is named as such and not
    // reported as damaged.
    Recording.Header = ReadHeader(In, Name);
    CheckChecksum(Bytes, Name);
    const std::size_t First = In.Position();
    long Frames = 0;
    while (!In.AtEnd()) {
        const std::size_t Start = In.Position();
        const TRecord Record = RecordIn(In, Name);
        if (Record.Kind == TRecordKind::End) {
            Recording.Result = EndIn(In, Frames, Name);
            // From behind the header up to the end tag, which is left out: for RecordAt, the end
            // of Records is the end of the run.
            Recording.Records.assign(Bytes.begin() + std::ptrdiff_t(First),
                                     Bytes.begin() + std::ptrdiff_t(Start));
            return Recording;
        }
        Frames += Record.Kind == TRecordKind::Frame;
    }
    Refuse(Name, "ends before its end record (truncated?)");
}

TRecording ReadRecording(const std::string& File) {
    std::error_code Error;
    // Checked before opening: opening a FIFO would wait for a writer.
    if (!std::filesystem::is_regular_file(File, Error)) {
        if (Error == std::errc::no_such_file_or_directory) Refuse(File, "does not exist");
        if (Error) Refuse(File, "cannot be read: " + Error.message());
        Refuse(File, "is not a file");
    }
    // Asked before reading because the whole file is loaded into memory. If the size can't be
    // found, the read goes ahead and reports its own errors.
    const std::uintmax_t Size = std::filesystem::file_size(File, Error);
    if (!Error && Size > MaxFileBytes) Refuse(File, "is too large for a recording");
    std::ifstream In(File, std::ios::binary);
    if (!In) Refuse(File, "cannot be read: " + SystemError(errno));
    const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(In),
                                          std::istreambuf_iterator<char>()};
    if (In.bad()) Refuse(File, "cannot be read: " + SystemError(errno));
    return ParseRecording(Bytes, File);
}

TRecordingWriter::TRecordingWriter(const std::string& File, const TRecordingHeader& Header)
    : FFile(File), FChecksum(FnvOffset) {
    // Truncates a file that already exists. The header goes through Put like the records do, so
    // the checksum covers it too.
    FOut.open(File, std::ios::binary | std::ios::trunc);
    if (!FOut) Refuse(File, "cannot be written: " + SystemError(errno));
    Put(HeaderBytesOf(Header));
}

// Failed writes aren't reported here: the stream keeps its failed state, and Finish turns it into
// an error. TBytesOut stands outside the unnamed namespace because the header declares it for this
// function.
void TRecordingWriter::Put(const TBytesOut& Out) {
    FChecksum = Fnv1a(Out.Bytes.data(), Out.Size, FChecksum);
    FOut.write(reinterpret_cast<const char*>(Out.Bytes.data()), std::streamsize(Out.Size));
}

void TRecordingWriter::Clock(std::uint64_t Ticks) {
    TBytesOut Out;
    Out.U8(TagClock);
    Out.Varint(Ticks);
    Put(Out);
}

void TRecordingWriter::Frame() {
    TBytesOut Out;
    Out.U8(TagFrame);
    Put(Out);
}

void TRecordingWriter::Input(const TInputEvent& Event) {
    TBytesOut Out;
    // Origin first, then direction, as RayIn reads them.
    const auto PutRay = [&](const TRay& Ray) {
        for (float Value :
             {Ray.Origin.x, Ray.Origin.y, Ray.Origin.z, Ray.Direction.x, Ray.Direction.y, Ray.Direction.z})
            Out.F32(Value);
    };
    switch (Event.Kind) {
    case TInputKind::KeyDown:
        Out.U8(TagKeyDown);
        Out.U16(Event.Key);
        break;
    case TInputKind::KeyUp:
        Out.U8(TagKeyUp);
        Out.U16(Event.Key);
        break;
    case TInputKind::Turn:
        Out.U8(TagTurn);
        Out.F32(Event.Yaw);
        Out.F32(Event.Pitch);
        break;
    case TInputKind::Pick:
        Out.U8(TagPick);
        PutRay(Event.Ray);
        break;
    case TInputKind::Drag:
        Out.U8(TagDrag);
        PutRay(Event.Ray);
        break;
    case TInputKind::Release: Out.U8(TagRelease); break;
    }
    Put(Out);
}

// Must come last and only once. Without it the file has no end record, and ParseRecording refuses
// it as truncated.
void TRecordingWriter::Finish(const TRunResult& Result) {
    TBytesOut Out;
    Out.U8(TagEnd);
    Out.U64(std::uint64_t(Result.Frames));
    Out.U64(std::uint64_t(Result.Steps));
    Out.U64(Result.Hash);
    Put(Out);
    // A second buffer, because the checksum must already include the end tag and the three totals,
    // which the Put above adds to it.
    TBytesOut Checksum;
    Checksum.U64(FChecksum);
    Put(Checksum);
    // Closing flushes what is still buffered, so a full disk may show only now; the stream is
    // tested after it for that reason.
    FOut.close();
    if (!FOut) Refuse(FFile, "could not be written in full");
}

namespace {

// The record at Position of a checked recording, and the place after it.
std::pair<TRecord, std::size_t> RecordAt(const TRecording& Recording, std::size_t Position) {
    // The reader holds just references and a position, so making one for each record costs little
    // and FNext is all the state a replay keeps.
    TBytesIn In(Recording.Records, Recording.Records.size(), Recording.Name, Position);
    if (In.AtEnd()) return {TRecord{}, Position};
    const TRecord Record = RecordIn(In, Recording.Name);
    return {Record, In.Position()};
}

}  // namespace

// The byte named is an offset into Records, which start behind the header.
void TReplayCursor::Diverged(const std::string& How) const {
    Refuse(FRecording.Name,
           "does not fit this run (a recording of another build?): the replay read the clock " + How +
               " than the recorded run, before byte " + std::to_string(FNext));
}

std::uint64_t TReplayCursor::NextTicks() {
    const auto [Record, After] = RecordAt(FRecording, FNext);
    // The replay wants a reading where the recorded run entered a frame, took an input or ended.
    if (Record.Kind != TRecordKind::Clock) Diverged("more often");
    FNext = After;
    return Record.Ticks;
}

bool TReplayCursor::NextFrame(const std::function<void(const TInputEvent&)>& Apply) {
    for (;;) {
        const auto [Record, After] = RecordAt(FRecording, FNext);
        // FNext stays where it is, so further calls return false as well.
        if (Record.Kind == TRecordKind::End) return false;
        // A reading still waiting here was taken by the recorded run before this point but not by
        // the replay.
        if (Record.Kind == TRecordKind::Clock) Diverged("less often");
        // Moved on before Apply runs, so that a clock reading taken inside Apply finds the record
        // behind this input.
        FNext = After;
        if (Record.Kind == TRecordKind::Frame) return true;
        Apply(Record.Event);
    }
}

// Scans from the start without touching FNext, so it can be called at any time. Inputs are passed
// over, and a recording without frames gives all its readings.
int TReplayCursor::ReadingsBeforeFirstFrame() const {
    int Readings = 0;
    for (std::size_t Position = 0;;) {
        const auto [Record, After] = RecordAt(FRecording, Position);
        if (Record.Kind == TRecordKind::End || Record.Kind == TRecordKind::Frame) return Readings;
        Readings += Record.Kind == TRecordKind::Clock;
        Position = After;
    }
}

TRecordedClock::TRecordedClock(TRecordingWriter& Writer) : TRecordedClock(Writer, SystemPerformanceClock()) {}

TRecordedClock::TRecordedClock(TRecordingWriter& Writer, const TPerformanceClock& Source) {
    // The first reading is written as 0 and later ones as the difference from the one before:
    // 1000, 1040, 1100 become 0, 40, 60. A counter that steps back by 1 wraps to 2^64 - 1, which
    // the replay's unsigned sum undoes. The lambda refers to Writer, which must outlive this
    // object.
    SetPerformanceClock({[&Writer, Counter = Source.Counter, Last = std::optional<std::int64_t>()]() mutable {
                             const std::int64_t Now = Counter();
                             Writer.Clock(Last ? std::uint64_t(Now) - std::uint64_t(*Last) : 0);
                             Last = Now;
                             return Now;
                         },
                         Source.Frequency});
}

TRecordedClock::~TRecordedClock() { ResetPerformanceClock(); }

TReplayedClock::TReplayedClock(TReplayCursor& Cursor, std::uint64_t Frequency) {
    // Counts from zero, so 0, 40, 60 replays as 0, 40, 100: the differences match the recorded
    // run, the absolute values don't. Cursor is held by reference and must outlive this object.
    SetPerformanceClock({[&Cursor, Now = std::uint64_t(0)]() mutable {
                             Now += Cursor.NextTicks();
                             return std::int64_t(Now);
                         },
                         [Frequency] { return std::int64_t(Frequency); }});
}

TReplayedClock::~TReplayedClock() { ResetPerformanceClock(); }

std::uint64_t SystemClockFrequency() { return std::uint64_t(SystemPerformanceClock().Frequency()); }
