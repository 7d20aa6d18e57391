#include "scenario/Tolvern_Texture.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Kx_Error.h"
#include "platform/win32/Win32_File.h"

namespace {

// No image file of ours comes near this; it only bounds a damaged one.
constexpr std::uintmax_t MaxFileBytes = std::uintmax_t(1) << 30;

// Deflate never packs more than 1032 bytes into one.
constexpr std::uintmax_t MaxDeflateRatio = 1032;

// libpng reports errors by longjmp. Everything that a jump can cross is plain
// data; owned objects live in the callers of the guarded steps.
struct TPngError {
    std::jmp_buf Jump;
    char Message[256];
};

[[noreturn]] void OnPngError(png_structp Png, png_const_charp Message) {
    auto* Error = static_cast<TPngError*>(png_get_error_ptr(Png));
    std::snprintf(Error->Message, sizeof Error->Message, "%s", Message);
    std::longjmp(Error->Jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's own reader says only "Read Error"; tell a short file from a failed read.
void ReadFromFile(png_structp Png, png_bytep Data, png_size_t Length) {
    auto* File = static_cast<std::FILE*>(png_get_io_ptr(Png));
    if (std::fread(Data, 1, Length, File) == Length) return;
    png_error(Png, std::ferror(File) ? std::strerror(errno) : "the file ends too early");
}

class TPngReader {
public:
    explicit TPngReader(TPngError& Error)
        : Png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &Error, OnPngError, OnPngWarning)),
          Info(Png ? png_create_info_struct(Png) : nullptr) {}
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;
    ~TPngReader() { png_destroy_read_struct(&Png, &Info, nullptr); }

    png_structp Png;
    png_infop Info;
};

// The image data a header claims, at the least: every row with its filter byte.
std::uintmax_t ClaimedDataBytes(png_structp Png, png_infop Info) {
    return std::uintmax_t(png_get_image_height(Png, Info)) * (1 + png_get_rowbytes(Png, Info));
}

// Reads the header and asks libpng for 8-bit BGR rows whatever the file holds.
// An image larger than MaxSide or than the file can hold compressed is refused
// before its pixels get memory.
bool ReadHeader(TPngReader& Reader, std::FILE* File, TPngError& Error, png_uint_32 MaxSide,
                std::uintmax_t FileBytes, png_uint_32& Width, png_uint_32& Height) {
    if (setjmp(Error.Jump)) return false;
    png_structp Png = Reader.Png;
    png_infop Info = Reader.Info;
    png_set_read_fn(Png, File, ReadFromFile);
    png_set_user_limits(Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(Png, Info);
    const png_uint_32 ClaimedWidth = png_get_image_width(Png, Info);
    const png_uint_32 ClaimedHeight = png_get_image_height(Png, Info);
    char Refusal[160];
    if (ClaimedWidth > MaxSide || ClaimedHeight > MaxSide) {
        std::snprintf(Refusal, sizeof Refusal, "%u x %u pixels is larger than the largest texture (%u)",
                      ClaimedWidth, ClaimedHeight, MaxSide);
        png_error(Png, Refusal);
    }
    if (ClaimedDataBytes(Png, Info) > FileBytes * MaxDeflateRatio) {
        std::snprintf(Refusal, sizeof Refusal,
                      "the header claims %u x %u pixels, more than %ju bytes can hold", ClaimedWidth,
                      ClaimedHeight, FileBytes);
        png_error(Png, Refusal);
    }
    png_set_expand(Png);
    png_set_strip_16(Png);
    png_set_strip_alpha(Png);
    png_set_gray_to_rgb(Png);
    png_set_bgr(Png);
    png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    Width = png_get_image_width(Png, Info);
    Height = png_get_image_height(Png, Info);
    if (png_get_rowbytes(Png, Info) != png_size_t{3} * Width)
        png_error(Png, "unexpected row layout after conversion");
    return true;
}

bool ReadRows(TPngReader& Reader, TPngError& Error, png_bytepp Rows) {
    if (setjmp(Error.Jump)) return false;
    png_read_image(Reader.Png, Rows);
    png_read_end(Reader.Png, nullptr);
    return true;
}

class TPngWriter {
public:
    explicit TPngWriter(TPngError& Error)
        : Png(png_create_write_struct(PNG_LIBPNG_VER_STRING, &Error, OnPngError, OnPngWarning)),
          Info(Png ? png_create_info_struct(Png) : nullptr) {}
    TPngWriter(const TPngWriter&) = delete;
    TPngWriter& operator=(const TPngWriter&) = delete;
    ~TPngWriter() { png_destroy_write_struct(&Png, &Info); }

    png_structp Png;
    png_infop Info;
};

// Frames are written while the demo runs: the fastest deflate keeps up best.
bool WriteRows(TPngWriter& Writer, TPngError& Error, std::FILE* File, std::uint32_t Width,
               std::uint32_t Height, png_bytepp Rows) {
    if (setjmp(Error.Jump)) return false;
    png_init_io(Writer.Png, File);
    png_set_compression_level(Writer.Png, 1);
    png_set_IHDR(Writer.Png, Writer.Info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Writer.Png, Writer.Info);
    png_write_image(Writer.Png, Rows);
    png_write_end(Writer.Png, Writer.Info);
    return true;
}

[[noreturn]] void Fail(const std::string& FileName, const std::string& Reason) {
    throw EKxError("LoadTexture: " + FileName + ": " + Reason);
}

}  // namespace

TBgrImage ReadPngBgr(const std::string& FileName, std::uint32_t MaxSide) {
    std::string Unreadable;
    TFile File = OpenRegularFile(FileName, MaxFileBytes, Unreadable);
    if (!File) Fail(FileName, "cannot open: " + Unreadable);
    struct stat Info {};
    fstat(fileno(File.get()), &Info);
    TPngError Error{};
    TPngReader Reader(Error);
    if (!Reader.Info) Fail(FileName, "out of memory");

    TBgrImage Image;
    if (!ReadHeader(Reader, File.get(), Error, MaxSide, std::uintmax_t(Info.st_size), Image.Width,
                    Image.Height))
        Fail(FileName, std::string("not a readable PNG image: ") + Error.Message);
    const std::size_t RowBytes = std::size_t{3} * Image.Width;
    Image.Pixels.resize(RowBytes * Image.Height);
    // The image's bottom row goes first.
    std::vector<png_bytep> Rows(Image.Height);
    for (std::size_t Row = 0; Row < Image.Height; ++Row)
        Rows[Row] = Image.Pixels.data() + (Image.Height - 1 - Row) * RowBytes;
    if (!ReadRows(Reader, Error, Rows.data()))
        Fail(FileName, std::string("damaged PNG image: ") + Error.Message);
    return Image;
}

void WritePngRgb(const std::string& FileName, std::uint32_t Width, std::uint32_t Height,
                 const std::vector<std::uint8_t>& Pixels) {
    const auto Refuse = [&](const std::string& Reason) {
        throw EKxError("WritePng: " + FileName + ": " + Reason);
    };
    TFile File(std::fopen(FileName.c_str(), "wb"));
    if (!File) Refuse(std::strerror(errno));
    TPngError Error{};
    TPngWriter Writer(Error);
    if (!Writer.Info) Refuse("out of memory");
    // The image's bottom row comes first in Pixels.
    const std::size_t RowBytes = std::size_t{3} * Width;
    std::vector<png_bytep> Rows(Height);
    for (std::size_t Row = 0; Row < Height; ++Row)
        Rows[Row] = const_cast<png_bytep>(Pixels.data() + (Height - 1 - Row) * RowBytes);
    if (!WriteRows(Writer, Error, File.get(), Width, Height, Rows.data())) Refuse(Error.Message);
    if (std::fflush(File.get()) != 0 || std::ferror(File.get())) Refuse(std::strerror(errno));
}
