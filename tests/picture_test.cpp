// The demo's picture against the per-pixel shading it replaced, drawn from
// the same state on a real context (needs an X display). The reference
// shaders sum every light in every pixel; the demo lights boxes per vertex
// (per pixel near a light) and the ground from its lit texture, and must
// look the same.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "math/VectorGeometry.h"
#include "scenario/simulation/Tolvern_Formations.h"
#include "scene/Kx_Camera.h"
#include "scene/Kx_Lighting.h"
#include "tests/started_demo.h"
#include "tests/test_paths.h"

namespace {

const std::string ReferenceShaders = std::string(SourceDir) + "/bench/reference/perpixel";
constexpr std::uint32_t ColourSeed = 20261215;
// Fewer pixels than this and one pixel is more than the limits allow: the
// ground's whole width then falls in a pixel or two, where its lit texture's
// coarsest level and a texture lit per pixel average different ground.
constexpr std::size_t FewPixels = 100;

struct TView {
    const char* Name;
    TVector3 Position;
    float Pitch;
    float Yaw;
};

// The start camera, points along the path that W takes from it, and views
// that show the ground from far above, close up, edge-on and from outside.
const TView Views[] = {
    {"start", {0, 50, 100}, 15, 0},     {"W 30", {0, 42.2f, 71}, 15, 0},      {"W 60", {0, 34.5f, 42}, 15, 0},
    {"W 90", {0, 26.7f, 13.1f}, 15, 0}, {"W 120", {0, 18.9f, -15.9f}, 15, 0}, {"high", {0, 300, 150}, 60, 0},
    {"low", {10, -3, 60}, 5, 20},       {"grazing", {0, -4.2f, 200}, 0, 0},   {"below", {0, -30, 60}, -20, 0},
    {"outside", {560, 0, 0}, 5, 270},
};

struct TDifference {
    double Mean[3] = {};        // per channel, in 1/255
    double FractionOver16 = 0;  // pixels with some channel off by more than 16/255
    int Largest = 0;
};

TDifference Compare(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    TDifference D;
    const size_t Pixels = A.size() / 3;
    size_t Over = 0;
    for (size_t P = 0; P < Pixels; ++P) {
        int Worst = 0;
        for (int C = 0; C < 3; ++C) {
            const int Off = std::abs(int(A[3 * P + C]) - int(B[3 * P + C]));
            D.Mean[C] += Off;
            Worst = std::max(Worst, Off);
        }
        Over += Worst > 16;
        D.Largest = std::max(D.Largest, Worst);
    }
    for (double& Mean : D.Mean) Mean /= double(Pixels);
    D.FractionOver16 = double(Over) / double(Pixels);
    return D;
}

std::ostream& operator<<(std::ostream& Out, const TDifference& D) {
    return Out << "mean " << D.Mean[0] << "/" << D.Mean[1] << "/" << D.Mean[2] << " per channel, "
               << 100 * D.FractionOver16 << " % of pixels off by more than 16, largest " << D.Largest;
}

// Rows from the bottom, as glReadPixels gives them.
void SavePng(const std::string& File, const std::vector<uint8_t>& Rgb, int Width, int Height) {
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    Image.width = png_uint_32(Width);
    Image.height = png_uint_32(Height);
    Image.format = PNG_FORMAT_RGB;
    // A negative stride tells libpng the rows run bottom-up.
    png_image_write_to_file(&Image, File.c_str(), 0, Rgb.data(), -Width * 3, nullptr);
}

class PictureTest : public StartedDemoTest {
protected:
    void SetUp() override {
        StartedDemoTest::SetUp();
        Demo.SeedRandom(ColourSeed);
        Demo.SetupLights();
    }

    // Formation Mode rebuilt, then Steps physics steps on.
    void Settle(std::int32_t Mode, int Steps) {
        Demo.Simulation().SelectFormation(Mode);
        Demo.Simulation().RequestRebuild();
        Demo.Simulation().Frame(*Timer);  // the rebuild; only the pictures below draw
        for (int Step = 0; Step < Steps; ++Step) NewtonUpdate(Demo.Simulation().World(), float(StepTime));
    }

    static void Look(const TView& View) {
        Camera->SetPosition(View.Position);
        Camera->Pitch = View.Pitch;
        Camera->Yaw = View.Yaw;
    }

    std::vector<uint8_t> DrawReference() {
        Demo.ShadeEverythingWith(ReferenceShaders);
        const auto Pixels = Draw();
        Demo.ShadeEverythingWith("");
        return Pixels;
    }

    // Both ways from the state as it stands; saved as PNGs when the
    // environment names a folder for them.
    // In a window of a few pixels only each pixel's difference is held.
    void ExpectSamePicture(const std::string& What) {
        const auto Ours = Draw();
        const auto Reference = DrawReference();
        const TDifference D = Compare(Ours, Reference);
        if (Ours.size() < 3 * FewPixels) {
            EXPECT_LE(D.Largest, 16) << What << ": " << D;
        } else {
            EXPECT_LE(std::max({D.Mean[0], D.Mean[1], D.Mean[2]}), 2.0) << What << ": " << D;
            EXPECT_LE(D.FractionOver16, 0.01) << What << ": " << D;
        }
        if (const char* Folder = std::getenv("TOLVERN_PICTURE_DIR")) {
            const std::string Base = std::string(Folder) + "/" + What;
            SavePng(Base + " demo.png", Ours, OGL->Width, OGL->Height);
            SavePng(Base + " reference.png", Reference, OGL->Width, OGL->Height);
        }
        RecordProperty(What, ::testing::PrintToString(D));
    }
};

}  // namespace

TEST_F(PictureTest, EveryFormationFromEveryViewLooksAsLitPerPixel) {
    // The shipped formations mid-fall and collapsing: 260 steps bring the
    // beams of formation 3 onto its wall.
    const std::pair<std::int32_t, int> States[] = {{3, 260}, {0, 120}, {4, 0}, {2, 200}};
    for (const auto& [Mode, Steps] : States) {
        Settle(Mode, Steps);
        for (const TView& View : Views) {
            Look(View);
            ExpectSamePicture("formation " + std::to_string(Mode) + " " + View.Name);
        }
    }
}

// Stacked faces must not fight for the depth buffer: from the start camera
// every formation (the pillars and the walls most of all) looks the same with
// the near plane ten times farther out, where the depth buffer resolves far
// finer steps.
TEST_F(PictureTest, StackedFacesDoNotFightForDepth) {
    GLint DepthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &DepthBits);
    EXPECT_GE(DepthBits, 24) << "the deepest depth buffer the driver offers";
    for (const std::int32_t Mode : {0, 1, 2, 3, 4}) {
        Settle(Mode, 0);
        Look(Views[0]);
        const auto Near = Draw();
        const double ZNear = OGL->ZNear;
        OGL->ZNear = 10 * ZNear;
        ResizeOGL(OGL->Width, OGL->Height);
        const auto Far = Draw();
        OGL->ZNear = ZNear;
        ResizeOGL(OGL->Width, OGL->Height);
        const TDifference D = Compare(Near, Far);
        EXPECT_LE(std::max({D.Mean[0], D.Mean[1], D.Mean[2]}), 2.0) << "formation " << Mode << ": " << D;
        EXPECT_LE(D.FractionOver16, 0.01) << "formation " << Mode << ": " << D;
    }
}

// A body's matrix: turned by Degrees about the vertical, then moved to Centre.
TMatrix4 Placed(const TVector3& Centre, float Degrees) {
    const float C = std::cos(Degrees * RadiansPerDegree), S = std::sin(Degrees * RadiansPerDegree);
    return {C, 0, -S, 0, 0, 1, 0, 0, S, 0, C, 0, Centre.x, Centre.y, Centre.z, 1};
}

// Per-vertex light misses a highlight that falls between a box's corners:
// boxes near a light must show it as light summed per pixel does.
TEST_F(PictureTest, BoxesNearALightShowTheirGlints) {
    Settle(3, 0);
    const float* Lights = Lighting->PackBatch(0);
    const auto LightPosition = [Lights](int Light) {
        const float* P = Lights + Light * LightBlockFloats;
        return TVector3{P[0], P[1], P[2]};
    };
    // A box just below one light (its top half a unit from it), a beam 6
    // units below another.
    const TVector3 BoxLight = LightPosition(9), BeamLight = LightPosition(10);
    const TVector3 Box{BoxLight.x, BoxLight.y - 1, BoxLight.z};
    const TVector3 Beam{BeamLight.x, BeamLight.y - 6.0f, BeamLight.z + 2.0f};
    Demo.Simulation().Cubes()[0]->FMatrix = Placed(Box, 30);
    Demo.Simulation().Cubes()[FirstBeam]->FMatrix = Placed(Beam, 20);
    const TView Close[] = {
        Views[0],
        {"box close up", {Box.x, Box.y + 3, Box.z + 6}, 25, 0},
        {"box from above", {Box.x, Box.y + 6, Box.z + 3}, 60, 0},
        {"beam close up", {Beam.x, Beam.y + 4, Beam.z + 14}, 15, 0},
        {"beam from above", {Beam.x, Beam.y + 12, Beam.z + 6}, 60, 0},
    };
    for (const TView& View : Close) {
        Look(View);
        ExpectSamePicture(std::string("near a light ") + View.Name);
    }
}

TEST_F(PictureTest, NewLightColoursReachTheGround) {
    Settle(3, 0);
    Draw();
    // What L does.
    Demo.SetupLights();
    ExpectSamePicture("new colours");
}

TEST_F(PictureTest, LightsBeyondSixteenAddTheirOwnPass) {
    Settle(3, 260);
    const TVector3 Extra[] = {{0, 30, 20}, {-60, 5, -20}, {40, 2, 10}};
    for (const TVector3& Position : Extra) {
        TKx_Light* Light = Lighting->Add(Position);
        Light->Diffuse = {0.5f, 0.3f, 0.9f};
    }
    ASSERT_EQ(Lighting->BatchCount(), 2);
    ExpectSamePicture("two passes");
}

TEST_F(PictureTest, WireDisplayLooksAsLitPerPixel) {
    Settle(3, 260);
    Demo.SetWireframe(true);
    ExpectSamePicture("wire display");
}

TEST_F(PictureTest, WindowSizesThatDoNotDivideEvenly) {
    Settle(3, 260);
    for (const auto& [Width, Height] : {std::pair<GLint, GLint>{1277, 719}, {641, 357}, {3, 2}, {1, 1}}) {
        OGL->Resize(Width, Height);
        ExpectSamePicture(std::to_string(Width) + " x " + std::to_string(Height));
    }
}
