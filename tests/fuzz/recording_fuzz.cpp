// Recording files through the reader: an accepted recording is whole and
// consistent, anything else is an ERecordingError naming the file. Each input
// is also read sealed with a checksum of its own, so the fuzzer gets past the
// checksum to the records.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scenario/simulation/Tolvern_Recording.h"
#include "tests/fuzz/fuzz_input_file.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Frames counted by walking the records as a replay would, its clock readings taken where they stand.
long WalkedFrames(const TRecording& recording) {
    long frames = 0;
    TReplayCursor cursor(recording);
    for (int reading = 0; reading < cursor.ReadingsBeforeFirstFrame(); ++reading) cursor.NextTicks();
    for (;;) {
        try {
            if (!cursor.NextFrame([](const TInputEvent&) {})) return frames;
            ++frames;
        } catch (const ERecordingError&) {
            cursor.NextTicks();
        }
    }
}

void Read(const std::vector<std::uint8_t>& bytes, const std::string& file) {
    try {
        const TRecording recording = ReadRecording(file);
        Check(recording.Header.Frequency > 0);
        Check(WalkedFrames(recording) == recording.Result.Frames);
        Check(ParseRecording(bytes, file).Records == recording.Records);
    } catch (const ERecordingError& error) {
        Check(std::string(error.what()).rfind("'" + file + "' ", 0) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFuzzInputFile input("run.rec");
    std::vector<std::uint8_t> bytes(data, data + size);
    Read(bytes, input.Write(bytes.data(), bytes.size()));
    if (bytes.size() < 8) return 0;
    const std::uint64_t checksum = Fnv1a(bytes.data(), bytes.size() - 8);
    for (std::size_t i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = std::uint8_t(checksum >> (8 * i));
    Read(bytes, input.Write(bytes.data(), bytes.size()));
    return 0;
}
