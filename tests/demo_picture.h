#pragma once
// What the screen shows while the demo runs, and measures to compare pictures.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scenario/Tolvern_Texture.h"
#include "tests/demo_process.h"

namespace demo_process {

// The whole screen, or one window when Window is given.
inline TBgrImage Screenshot(const fs::path& Folder, const std::string& Name, const std::string& Window = "root") {
    const fs::path File = Folder / (Name + ".png");
    Shell("import -window " + Window + " " + File.string());
    return ReadPngBgr(File.string());
}

// Share of pixels that differ clearly between two pictures of the same size.
inline double ChangedShare(const TBgrImage& A, const TBgrImage& B) {
    if (A.Pixels.size() != B.Pixels.size() || A.Pixels.empty())
        return 1.0;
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
        Seen[(Picture.Pixels[P] >> 4) << 8 | (Picture.Pixels[P + 1] >> 4) << 4 | (Picture.Pixels[P + 2] >> 4)] = true;
    return size_t(std::count(Seen.begin(), Seen.end(), true));
}

// Lit boxes on a textured ground: light over much of the screen, in many
// colours (the clear colour before the first frame is a single one).
inline bool ShowsScene(const TBgrImage& Picture) {
    return LitShare(Picture) > 0.3 && DistinctColours(Picture) > 100;
}

}  // namespace demo_process
