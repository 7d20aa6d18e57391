#pragma once
// What the screen shows while the demo runs, and measures to compare pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scenario/Tolvern_Texture.h"
#include "tests/demo_process.h"

namespace demo_process {

// The whole screen, or one window when Window is given.
inline TBgrImage Screenshot(const fs::path& Folder, const std::string& Name,
                            const std::string& Window = "root") {
    const fs::path File = Folder / (Name + ".png");
    Shell("import -window " + Window + " " + File.string());
    return ReadPngBgr(File.string());
}

// Share of pixels that differ clearly between two pictures of the same size.
inline double ChangedShare(const TBgrImage& A, const TBgrImage& B) {
    if (A.Pixels.size() != B.Pixels.size() || A.Pixels.empty()) return 1.0;
    size_t Changed = 0;
    for (size_t P = 0; P < A.Pixels.size(); P += 3)
        for (int C = 0; C < 3; ++C)
            if (std::abs(int(A.Pixels[P + C]) - int(B.Pixels[P + C])) > 24) {
                ++Changed;
                break;
            }
    return double(Changed) / double(A.Pixels.size() / 3);
}

// Share of pixels with some light in them.
inline double LitShare(const TBgrImage& Picture) {
    size_t Lit = 0;
    for (size_t P = 0; P < Picture.Pixels.size(); P += 3)
        Lit += std::max({Picture.Pixels[P], Picture.Pixels[P + 1], Picture.Pixels[P + 2]}) > 30;
    return Picture.Pixels.empty() ? 0 : double(Lit) / double(Picture.Pixels.size() / 3);
}

// Colours told apart at four bits per channel.
inline size_t DistinctColours(const TBgrImage& Picture) {
    std::vector<bool> Seen(1 << 12);
    for (size_t P = 0; P < Picture.Pixels.size(); P += 3)
        Seen[(Picture.Pixels[P] >> 4) << 8 | (Picture.Pixels[P + 1] >> 4) << 4 |
             (Picture.Pixels[P + 2] >> 4)] = true;
    return size_t(std::count(Seen.begin(), Seen.end(), true));
}

// Lit boxes on a textured ground: light over much of the screen, in many
// colours (the clear colour before the first frame is a single one).
inline bool ShowsScene(const TBgrImage& Picture) {
    return LitShare(Picture) > 0.3 && DistinctColours(Picture) > 100;
}

// A part of the picture; Bottom counts rows up from the picture's bottom edge.
inline TBgrImage Cropped(const TBgrImage& Picture, uint32_t Left, uint32_t Bottom, uint32_t Width,
                         uint32_t Height) {
    TBgrImage Part;
    Part.Width = Width;
    Part.Height = Height;
    for (uint32_t Row = Bottom; Row < Bottom + Height; ++Row) {
        const auto Start = Picture.Pixels.begin() + (size_t(Row) * Picture.Width + Left) * 3;
        Part.Pixels.insert(Part.Pixels.end(), Start, Start + size_t(Width) * 3);
    }
    return Part;
}

// How far two pictures of any sizes are apart as a whole: the mean difference
// of brightness (0 to 255) between the cells of a 16 x 9 grid laid over each.
inline double LayoutDifference(const TBgrImage& A, const TBgrImage& B) {
    constexpr int Cols = 16, Rows = 9;
    const auto Cells = [](const TBgrImage& P) {
        std::vector<double> Sum(Cols * Rows), Count(Cols * Rows);
        for (uint32_t Y = 0; Y < P.Height; ++Y)
            for (uint32_t X = 0; X < P.Width; ++X) {
                const uint8_t* Pixel = &P.Pixels[(size_t(Y) * P.Width + X) * 3];
                const size_t Cell = size_t(Y * Rows / P.Height) * Cols + X * Cols / P.Width;
                Sum[Cell] += (Pixel[0] + Pixel[1] + Pixel[2]) / 3.0;
                Count[Cell] += 1;
            }
        for (size_t I = 0; I < Sum.size(); ++I) Sum[I] /= std::max(Count[I], 1.0);
        return Sum;
    };
    const std::vector<double> CellsA = Cells(A), CellsB = Cells(B);
    double Total = 0;
    for (size_t I = 0; I < CellsA.size(); ++I) Total += std::abs(CellsA[I] - CellsB[I]);
    return Total / double(CellsA.size());
}

}  // namespace demo_process
