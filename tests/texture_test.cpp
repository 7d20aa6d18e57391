/*
 * Writes small PNG files with libpng, reads them back through ReadPngBgr and checks the pixels or
 * the error text. A PngSpec drives both sides: WritePng packs the values from Samples into rows
 * for the encoder, while Expected works out from the same formulas what the decoder must return.
 * Bad inputs are cut or altered from a valid file's bytes, or are file system objects that are not
 * regular files, all in a temp folder. The last test reads textures from the runnable folder
 * instead, so that folder must be built first.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Kx_Error.h"
#include "scenario/Tolvern_Texture.h"
#include "tests/largest_allocation.h"
#include "tests/temp_folder.h"
#include "tests/test_paths.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A pixel that differs in every channel from its neighbours, so a skewed row
// or swapped channels show at once.
Rgb Pattern(uint32_t x, uint32_t y) {
    // The casts keep the low 8 bits: (0, 0) gives 5, 90, 200 and (1, 0) gives 42, 103, 45, the
    // last being 301 - 256.
    return {uint8_t(x * 37 + y * 11 + 5), uint8_t(x * 13 + y * 71 + 90), uint8_t(x * 101 + y * 29 + 200)};
}

// One kind of image to write. ColorType and Interlace hold libpng's constants, and BitDepth counts
// bits per sample, not per pixel.
struct PngSpec {
    const char* Name;
    uint32_t Width, Height;
    int ColorType;
    int BitDepth;
    int Interlace;
};

int Channels(int ColorType) {
    switch (ColorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette index
    }
}

// The highest sample value, 1 for 1 bit and 15 for 4 bits. The depth is capped at 8 because 16-bit
// samples are made from a repeated byte, so they too have only 256 levels.
uint32_t Levels(const PngSpec& S) { return (1u << std::min(S.BitDepth, 8)) - 1; }

// Grey images hold a level that the decoder must scale to 0..255.
uint32_t GreyLevel(const PngSpec& S, uint32_t x, uint32_t y) { return (x * 3 + y * 5) % (Levels(S) + 1); }

// The remainder keeps the index inside the palette, which WritePng fills with Levels + 1 entries.
uint32_t PaletteIndex(const PngSpec& S, uint32_t x, uint32_t y) { return (x + 2 * y) % (Levels(S) + 1); }

Rgb PaletteColour(uint32_t I) { return Pattern(I, I + 1); }

// What the decoder must give for pixel (x, y) of the image.
Rgb Expected(const PngSpec& S, uint32_t x, uint32_t y) {
    // The palette bit must be tested first: libpng's palette type carries the colour bit as well
    // and would otherwise be taken for plain RGB.
    if (S.ColorType & PNG_COLOR_MASK_PALETTE) return PaletteColour(PaletteIndex(S, x, y));
    if (S.ColorType & PNG_COLOR_MASK_COLOR) return Pattern(x, y);
    // The division is exact, as 255 is a multiple of 1, 3, 15 and 255: level 2 of a 2-bit image
    // gives 2 * 255 / 3 = 170.
    const auto g = uint8_t(GreyLevel(S, x, y) * 255 / Levels(S));
    return {g, g, g};
}

// One channel sample in file form: 16-bit samples repeat the byte, alpha
// varies so that compositing would change the colour.
std::vector<uint32_t> Samples(const PngSpec& S, uint32_t x, uint32_t y) {
    const uint32_t Alpha = (x * 50 + y * 30) % 256;
    const Rgb C = Pattern(x, y);
    switch (S.ColorType) {
    case PNG_COLOR_TYPE_PALETTE: return {PaletteIndex(S, x, y)};
    case PNG_COLOR_TYPE_GRAY: return {GreyLevel(S, x, y)};
    case PNG_COLOR_TYPE_GRAY_ALPHA: return {GreyLevel(S, x, y), Alpha};
    case PNG_COLOR_TYPE_RGB: return {C.r, C.g, C.b};
    default: return {C.r, C.g, C.b, Alpha};
    }
}

std::vector<png_byte> PackRow(const PngSpec& S, uint32_t y) {
    const int Bits = S.BitDepth;
    // Rounded up to whole bytes: nine 1-bit pixels need (9 + 7) / 8 = 2. The bytes start at zero
    // because samples shorter than a byte are ORed in.
    std::vector<png_byte> Row((size_t(S.Width) * Channels(S.ColorType) * Bits + 7) / 8, 0);
    size_t Bit = 0;
    for (uint32_t x = 0; x < S.Width; ++x)
        for (uint32_t V : Samples(S, x, y)) {
            if (Bits == 16) {
                Row[Bit / 8] = png_byte(V);  // V * 257, high byte then low byte
                Row[Bit / 8 + 1] = png_byte(V);
            } else if (Bits == 8) {
                Row[Bit / 8] = png_byte(V);
            } else {
                // The leftmost pixel takes the highest bits. With 2-bit samples the shifts within
                // a byte are 6, 4, 2 and 0.
                Row[Bit / 8] |= png_byte(V << (8 - Bits - Bit % 8));
            }
            Bit += Bits;
        }
    return Row;
}

// Takes raw pointers and owns no C++ object, because libpng reports errors by longjmp, which runs
// no destructors. The caller's vectors hold the data and must outlive the call.
bool WriteGuarded(const char* Path, const PngSpec& S, png_bytepp Rows, const png_color* Palette,
                  int PaletteSize, const png_byte* Alphas) {
    std::FILE* File = std::fopen(Path, "wb");
    if (!File) return false;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    // setjmp returns 0 at first; an error in a later libpng call comes back here with a nonzero
    // value, and both the structs and the file are released.
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        std::fclose(File);
        return false;
    }
    png_init_io(Png, File);
    png_set_IHDR(Png, Info, S.Width, S.Height, S.BitDepth, S.ColorType, S.Interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette and its alphas must be set before png_write_info, which writes them out. Other
    // colour types pass a size of 0 and skip both.
    if (PaletteSize > 0) {
        png_set_PLTE(Png, Info, Palette, PaletteSize);
        png_set_tRNS(Png, Info, Alphas, PaletteSize, nullptr);
    }
    png_write_info(Png, Info);
    // Given the whole image, libpng runs the Adam7 passes itself, so interlaced files need the
    // same plain rows as the others.
    png_write_image(Png, Rows);
    png_write_end(Png, Info);
    png_destroy_write_struct(&Png, &Info);
    std::fclose(File);
    return true;
}

void WritePng(const fs::path& Path, const PngSpec& S) {
    std::vector<std::vector<png_byte>> Rows;
    std::vector<png_bytep> RowPointers;
    for (uint32_t y = 0; y < S.Height; ++y) Rows.push_back(PackRow(S, y));
    for (auto& Row : Rows) RowPointers.push_back(Row.data());
    // A palette with partly transparent entries, which must not darken the colours.
    std::vector<png_color> Palette;
    std::vector<png_byte> Alphas;
    if (S.ColorType == PNG_COLOR_TYPE_PALETTE)
        for (uint32_t I = 0; I <= Levels(S); ++I) {
            const Rgb C = PaletteColour(I);
            Palette.push_back({C.r, C.g, C.b});
            // Entry 0 is fully transparent, and the product wraps at 256: entry 7 gets 280 - 256 =
            // 24.
            Alphas.push_back(png_byte(I * 40));
        }
    ASSERT_TRUE(WriteGuarded(Path.c_str(), S, RowPointers.data(), Palette.data(), int(Palette.size()),
                             Alphas.data()));
}

class TextureFileTest : public ::testing::Test {
protected:
    fs::path WriteBytes(const std::string& Name, const std::string& Bytes) {
        const fs::path Path = Dir / Name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a reader gets the path.
        std::ofstream(Path, std::ios::binary) << Bytes;
        return Path;
    }
    std::string ReadBytes(const fs::path& Path) {
        std::ifstream In(Path, std::ios::binary);
        return {std::istreambuf_iterator<char>(In), {}};
    }

    // Temp must stay declared before Dir, since members are initialised in that order and Dir
    // takes its path from it.
    TTempFolder Temp{"texture_test"};
    const fs::path Dir = Temp.Path();
};

}  // namespace

TEST_F(TextureFileTest, EveryPngKindDecodesToPackedBgrBottomRowFirst) {
    // The odd widths show up row padding, as 5 RGB pixels take 15 bytes, and samples that end
    // inside a byte, as nine 1-bit pixels do.
    const PngSpec Cases[] = {
        {"rgb width 4", 4, 3, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE},
        {"rgb width 1", 1, 5, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE},
        {"rgb width 5", 5, 4, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE},
        {"rgb width 7", 7, 2, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE},
        {"rgba keeps colour", 6, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE},
        {"rgb 16-bit", 3, 3, PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE},
        {"rgba 16-bit", 5, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE},
        {"grey 1-bit", 9, 3, PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE},
        {"grey 2-bit", 5, 3, PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_NONE},
        {"grey 4-bit", 3, 3, PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_NONE},
        {"grey 8-bit", 6, 4, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE},
        {"grey 16-bit", 3, 2, PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE},
        {"grey and alpha", 5, 5, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE},
        {"palette 8-bit", 7, 3, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE},
        {"palette 4-bit", 5, 4, PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE},
        {"palette 1-bit", 10, 2, PNG_COLOR_TYPE_PALETTE, 1, PNG_INTERLACE_NONE},
        {"interlaced rgb", 11, 9, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7},
        {"interlaced palette", 9, 10, PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_ADAM7},
    };
    for (const PngSpec& S : Cases) {
        SCOPED_TRACE(S.Name);
        const fs::path Path = Dir / "case.png";
        WritePng(Path, S);
        const TBgrImage Image = ReadPngBgr(Path.string());
        ASSERT_EQ(Image.Width, S.Width);
        ASSERT_EQ(Image.Height, S.Height);
        ASSERT_EQ(Image.Pixels.size(), size_t(3) * S.Width * S.Height);
        for (uint32_t Row = 0; Row < S.Height; ++Row)
            for (uint32_t x = 0; x < S.Width; ++x) {
                // Image rows count from the bottom and file rows from the top: with a height of 3,
                // Row 0 is y = 2.
                const uint32_t y = S.Height - 1 - Row;
                const uint8_t* P = &Image.Pixels[(size_t(Row) * S.Width + x) * 3];
                const Rgb E = Expected(S, x, y);
                ASSERT_EQ(P[0], E.b) << "x " << x << " y " << y;
                ASSERT_EQ(P[1], E.g) << "x " << x << " y " << y;
                ASSERT_EQ(P[2], E.r) << "x " << x << " y " << y;
            }
    }
}

TEST_F(TextureFileTest, BadFilesRaiseAnErrorNamingTheFile) {
    const PngSpec Good{"good", 16, 16, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE};
    WritePng(Dir / "good.png", Good);
    const std::string Valid = ReadBytes(Dir / "good.png");
    std::string Flipped = Valid;
    Flipped[Flipped.size() / 2] ^= 0x5A;  // inside the image data: its checksum no longer holds

    // The cuts fall at set places: 8 bytes are just the PNG signature, and 20 end after the width,
    // inside the header chunk. The last two paths are only named here and come into being below.
    const std::vector<std::pair<std::string, fs::path>> Cases = {
        {"missing", Dir / "absent.png"},
        {"folder", Dir},
        {"empty", WriteBytes("empty.png", "")},
        {"garbage", WriteBytes("garbage.png", "this is not an image at all, only some text\n")},
        {"signature only", WriteBytes("sig.png", Valid.substr(0, 8))},
        {"truncated header", WriteBytes("head.png", Valid.substr(0, 20))},
        {"truncated data", WriteBytes("half.png", Valid.substr(0, Valid.size() / 2))},
        {"corrupt data", WriteBytes("flipped.png", Flipped)},
        {"FIFO", Dir / "fifo.png"},
        {"device", Dir / "device.png"},
    };
    // Only regular files are read: a FIFO would block, a device never ends.
    const TReaderTimeout Timeout;
    // The helper's own ASSERT would leave only the helper; this wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(MakeNotRegularFiles(Dir / "fifo.png", Dir / "device.png"));
    for (const auto& [Name, Path] : Cases) {
        SCOPED_TRACE(Name);
        try {
            ReadPngBgr(Path.string());
            // Reached only when nothing was thrown. It records the failure without returning, so
            // the remaining cases still run.
            ADD_FAILURE() << "no error raised";
        } catch (const EKxError& E) {
            EXPECT_NE(std::string(E.what()).find(Path.string()), std::string::npos) << E.what();
        }
    }
}

// A header claiming Width x Height pixels, then nothing but the file's end.
std::string ClaimingHeader(const std::string& Valid, uint32_t Width, uint32_t Height) {
    // Bytes outside the two size fields and the header's checksum stay as in the valid file.
    std::string Bytes = Valid;
    for (int I = 0; I < 4; ++I) {
        // The width starts at byte 16, after the signature (8), chunk length (4) and chunk type
        // (4), and the height follows it. Both are big-endian: 100000 is stored as 00 01 86 A0.
        Bytes[16 + I] = char(Width >> (24 - 8 * I));
        Bytes[20 + I] = char(Height >> (24 - 8 * I));
    }
    // A chunk's checksum covers its type and data, here 4 + 13 = 17 bytes from offset 12. It must
    // match, or the file could be refused for its checksum and not for its size.
    const uint32_t Crc =
        png_uint_32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(Bytes.data() + 12), 17));
    for (int I = 0; I < 4; ++I) Bytes[29 + I] = char(Crc >> (24 - 8 * I));
    return Bytes;
}

TEST_F(TextureFileTest, HugeDeclaredSizeIsRefusedBeforeAllocating) {
    const PngSpec Small{"small", 1, 1, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE};
    WritePng(Dir / "small.png", Small);
    const std::string Valid = ReadBytes(Dir / "small.png");
    struct {
        uint32_t Side;
        std::string Reason;
    } Cases[] = {
        {100000, "larger than the largest texture (16384)"},
        // Within the largest texture, but deflate cannot pack that into a few bytes.
        {16384, "16384 x 16384 pixels, more than " + std::to_string(Valid.size()) + " bytes can hold"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Side);
        const fs::path Path = WriteBytes("huge.png", ClaimingHeader(Valid, Case.Side, Case.Side));
        // Reset only after the file is written, so the test's own buffers don't count towards the
        // limit below.
        ResetLargestAllocation();
        try {
            ReadPngBgr(Path.string());
            ADD_FAILURE() << "no error raised";
        } catch (const EKxError& E) {
            EXPECT_NE(std::string(E.what()).find(Case.Reason), std::string::npos) << E.what();
        }
        // The limit is 1 MiB, while the pixels of a 16384 x 16384 image would take 768 MiB.
        EXPECT_LT(LargestAllocation(), std::size_t(1) << 20) << "pixel memory was taken before the check";
    }
}

TEST_F(TextureFileTest, ImagesLargerThanTheLargestTextureAreRefused) {
    const PngSpec Wide{"wide", 64, 8, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE};
    WritePng(Dir / "wide.png", Wide);
    // The limit is inclusive: a width of 64 passes at 64. At 32 the width alone is enough to
    // refuse, as the height of 8 would fit.
    EXPECT_EQ(ReadPngBgr((Dir / "wide.png").string(), 64).Width, 64u);
    try {
        ReadPngBgr((Dir / "wide.png").string(), 32);
        ADD_FAILURE() << "no error raised";
    } catch (const EKxError& E) {
        EXPECT_NE(std::string(E.what()).find("64 x 8 pixels is larger than the largest texture (32)"),
                  std::string::npos)
            << E.what();
    }
}

TEST(TextureAssetTest, GeneratedTexturesAreTruecolourImagesOfUsableSize) {
    const std::string Folder = std::string(BinDir) + "/textures/";
    const TBgrImage White = ReadPngBgr(Folder + "white.png");
    // Without this an empty image would pass the loop below, which would have no pixels to check.
    ASSERT_GT(White.Width, 0u);
    for (uint8_t V : White.Pixels) ASSERT_EQ(V, 255);
    const TBgrImage Crate = ReadPngBgr(Folder + "crate0_diffuse.png");
    EXPECT_EQ(Crate.Width, 256u);
    EXPECT_EQ(Crate.Height, 256u);
}
