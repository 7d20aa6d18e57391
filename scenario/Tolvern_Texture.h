#pragma once
// PNG files as mipmapped OpenGL textures, and frames as PNG files.
#include <cstdint>
#include <string>
#include <vector>

// 8-bit blue, green, red pixels, the bottom row first, rows packed without
// padding (3 x Width bytes each): what glTexImage2D takes with GL_BGR at an
// unpack alignment of 1.
struct TBgrImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels;
};

// Decodes any PNG (palette, grey, 16-bit, with or without alpha, interlaced)
// into TBgrImage; alpha is dropped. A missing, damaged or non-PNG file, one
// that is not a regular file, or an image wider or taller than MaxSide raises
// EKxError naming the file; so does a header claiming more pixels than the
// file could hold, before any memory is taken for them.
TBgrImage ReadPngBgr(const std::string& FileName, std::uint32_t MaxSide = 16384);

// Writes 8-bit red, green, blue pixels, the bottom row first and rows packed
// (what glReadPixels gives with GL_RGB at a pack alignment of 1), as a PNG
// file. Raises EKxError naming the file when it cannot be written.
void WritePngRgb(const std::string& FileName, std::uint32_t Width, std::uint32_t Height,
                 const std::vector<std::uint8_t>& Pixels);

// Loads the file into a new texture with a full mipmap chain and returns its
// name, left bound to GL_TEXTURE_2D. The context must be current.
uint32_t LoadTexture(const std::string& FileName);

// Owns one texture name; it must be released while its context exists.
class TOGL_Texture {
public:
    TOGL_Texture() = default;
    explicit TOGL_Texture(uint32_t AName) : FName(AName) {}
    TOGL_Texture(TOGL_Texture&& Other) noexcept : FName(Other.FName) { Other.FName = 0; }
    TOGL_Texture& operator=(TOGL_Texture&& Other) noexcept;
    TOGL_Texture(const TOGL_Texture&) = delete;
    TOGL_Texture& operator=(const TOGL_Texture&) = delete;
    ~TOGL_Texture() { Reset(); }

    uint32_t Name() const { return FName; }
    void Reset();

private:
    uint32_t FName = 0;
};
