#include "scenario/Tolvern_Texture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Kx_Error.h"

namespace {

// Larger images are certainly not textures of ours; refusing them early keeps
// a damaged header from asking for gigabytes.
constexpr png_uint_32 MaxSide = 16384;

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
    if (std::fread(Data, 1, Length, File) == Length)
        return;
    png_error(Png, std::ferror(File) ? std::strerror(errno) : "the file ends too early");
}

struct TFileCloser {
    void operator()(std::FILE* File) const { std::fclose(File); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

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

// Reads the header and asks libpng for 8-bit BGR rows whatever the file holds.
bool ReadHeader(TPngReader& Reader, std::FILE* File, TPngError& Error, png_uint_32& Width,
                png_uint_32& Height) {
    if (setjmp(Error.Jump))
        return false;
    png_structp Png = Reader.Png;
    png_infop Info = Reader.Info;
    png_set_read_fn(Png, File, ReadFromFile);
    png_set_user_limits(Png, MaxSide, MaxSide);
    png_read_info(Png, Info);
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
    if (setjmp(Error.Jump))
        return false;
    png_read_image(Reader.Png, Rows);
    png_read_end(Reader.Png, nullptr);
    return true;
}

[[noreturn]] void Fail(const std::string& FileName, const std::string& Reason) {
    throw EKxError("LoadTexture: " + FileName + ": " + Reason);
}

}  // namespace

TBgrImage ReadPngBgr(const std::string& FileName) {
    TFile File(std::fopen(FileName.c_str(), "rb"));
    if (!File)
        Fail(FileName, std::string("cannot open: ") + std::strerror(errno));
    TPngError Error{};
    TPngReader Reader(Error);
    if (!Reader.Info)
        Fail(FileName, "out of memory");

    TBgrImage Image;
    if (!ReadHeader(Reader, File.get(), Error, Image.Width, Image.Height))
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
