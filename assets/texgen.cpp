// Writes the demo's two textures: a plain white one for the boxes and a
// wooden crate face for the ground. Usage: texgen <output folder>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each texture is built in memory as packed 8-bit RGB rows, top row first, and then handed to
// libpng. The crate depends on pixel coordinates alone: CratePixel chooses the material, Wood
// shades it with hashed noise, and Channel rounds the result to a byte. main writes the white
// image first and skips the crate if that fails.
constexpr int CrateSize = 256;
constexpr int FrameWidth = 22;
constexpr int PlankCount = 4;

struct Rgb {
    float r, g, b;
};

// A repeatable hash in [0, 1), so the texture is identical on every build.
float Hash(int x, int y) {
    // Unsigned arithmetic wraps on overflow, where signed would be undefined, and gives negative
    // coordinates a definite hash too.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // A float holds 24 bits exactly, so the largest result is 16777215 / 16777216, still below 1.
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFFFF) / 16777216.0f;
}

// Smooth value noise along one axis, for grain that wanders a little.
float Noise1(float t, int seed) {
    // floor rather than a plain cast keeps f from going negative when t does, as on the brace
    // where x < y.
    const int i = static_cast<int>(std::floor(t));
    const float f = t - static_cast<float>(i);
    const float s = f * f * (3.0f - 2.0f * f);
    return Hash(i, seed) * (1.0f - s) + Hash(i + 1, seed) * s;
}

// Wood grain running along u; v picks the line across the board.
Rgb Wood(Rgb base, float u, float v, int seed) {
    const float wobble = 6.0f * Noise1(u / 40.0f, seed);
    const float rings = 0.5f + 0.5f * std::sin((v + wobble) * 0.9f + 2.0f * Noise1(u / 90.0f, seed + 7));
    const float streak = 0.9f + 0.2f * Noise1(v * 0.7f, seed + 13);
    const float speck = 0.96f + 0.08f * Hash(static_cast<int>(u), static_cast<int>(v) + seed * 977);
    // The factor lies between about 0.67 and 1.14, so the brightest plank channel reaches about
    // 224 and does not clip.
    const float k = (0.78f + 0.22f * rings) * streak * speck;
    return {base.r * k, base.g * k, base.b * k};
}

bool InFrame(int x, int y) {
    return x < FrameWidth || y < FrameWidth || x >= CrateSize - FrameWidth || y >= CrateSize - FrameWidth;
}

bool OnBrace(int x, int y) { return std::abs(x - y) < FrameWidth * 3 / 4; }

bool IsNail(int x, int y) {
    const int c = FrameWidth / 2;
    const int far = CrateSize - 1 - c;
    for (int nx : {c, far})
        for (int ny : {c, CrateSize / 2, far})
            if ((x - nx) * (x - nx) + (y - ny) * (y - ny) <= 9) return true;
    return false;
}

// The tests run from the topmost part down: nails lie over the frame, the frame over the brace,
// the brace over the planks.
Rgb CratePixel(int x, int y) {
    const Rgb plank{196, 146, 84};
    const Rgb frame{150, 102, 54};
    if (IsNail(x, y)) return {70, 70, 74};
    if (InFrame(x, y)) {
        // Frame boards run along their own side: vertical on the left and right.
        const bool vertical =
            (x < FrameWidth || x >= CrateSize - FrameWidth) && y >= FrameWidth && y < CrateSize - FrameWidth;
        return vertical ? Wood(frame, float(y), float(x), 3) : Wood(frame, float(x), float(y), 5);
    }
    // x + y grows along the diagonal and x - y across it, which turns the grain to follow the
    // brace.
    if (OnBrace(x, y)) return Wood(frame, float(x + y) * 0.7f, float(x - y) * 1.4f, 11);
    const int inner = CrateSize - 2 * FrameWidth;
    const int local = y - FrameWidth;
    // inner is 212, so a board is 53 rows high: y = 75 gives local 53, board 1 and boardTop 53, a
    // gap row. The frame test above keeps board within 0 to 3.
    const int board = local * PlankCount / inner;
    const int boardTop = board * inner / PlankCount;
    if (local - boardTop < 2) return {58, 38, 20};  // gap between boards
    return Wood(plank, float(x), float(y), 20 + board);
}

// Clamping comes first because casting an out-of-range float is undefined; 255.5 still truncates
// to 255.
uint8_t Channel(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

bool WriteRgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The zero stride means packed rows, so rgb must hold width * height * 3 bytes.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "texgen: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

std::vector<uint8_t> Crate() {
    std::vector<uint8_t> rgb;
    rgb.reserve(CrateSize * CrateSize * 3);
    for (int y = 0; y < CrateSize; ++y)
        for (int x = 0; x < CrateSize; ++x) {
            const Rgb c = CratePixel(x, y);
            rgb.insert(rgb.end(), {Channel(c.r), Channel(c.g), Channel(c.b)});
        }
    return rgb;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: texgen <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    constexpr int WhiteSize = 8;
    const std::vector<uint8_t> white(WhiteSize * WhiteSize * 3, 255);
    const bool ok = WriteRgb(folder + "/white.png", WhiteSize, WhiteSize, white) &&
                    WriteRgb(folder + "/crate0_diffuse.png", CrateSize, CrateSize, Crate());
    return ok ? 0 : 1;
}
