// Texture files through the PNG decoder: an image of the size it claims, or
// an error naming the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Kx_Error.h"
#include "scenario/Tolvern_Texture.h"
#include "tests/fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFuzzInputFile input("texture.png");
    const std::string& file = input.Write(data, size);
    try {
        const TBgrImage image = ReadPngBgr(file);
        if (image.Width == 0 || image.Height == 0 ||
            image.Pixels.size() != std::size_t{3} * image.Width * image.Height)
            std::abort();
    } catch (const EKxError& error) {
        if (std::string(error.what()).find(file) == std::string::npos) std::abort();
    }
    return 0;
}
