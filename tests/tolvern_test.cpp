// The scenario's pure parts: the cube mesh, the key commands and the light scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/Windows.h"
#include "scenario/Tolvern.h"
#include "scene/Kx_Lighting.h"
#include "tests/saved_globals.h"

namespace {

// Checks the cube tables, the box sizes, the key commands and the packed light data without
// drawing anything. The mesh tests unpack eight floats at a time into this struct and use the
// small vector helpers to test winding and face planes. The key tests send codes to OnKey on a
// demo that was never started, then read the outcome from its simulation, panels and wire flag.
// The light tests fill the global Lighting through SetupLights and read the floats that PackBatch
// returns, so they create Lighting and seed the random numbers first.
struct Vertex {
    TVector3 Position;
    float U, V;
    TVector3 Normal;
};

// Eight floats per vertex: position at 0 to 2, texture coordinates at 3 and 4, normal at 5 to 7.
// Vertex 2 therefore starts at float 16. Nothing checks I, which must stay below CubeVertexCount.
Vertex CubeVertex(int I) {
    const float* F = &CubeVertices[I * 8];
    return {{F[0], F[1], F[2]}, F[3], F[4], {F[5], F[6], F[7]}};
}

TVector3 Sub(TVector3 A, TVector3 B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
// For corners listed counter-clockwise as seen by the viewer, the product of two edges points at
// the viewer: x cross y gives z.
TVector3 Cross(TVector3 A, TVector3 B) {
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
float Dot(TVector3 A, TVector3 B) { return A.x * B.x + A.y * B.y + A.z * B.z; }

}  // namespace

TEST(CubeMeshTest, SixOutwardFacesWoundCounterClockwiseFromOutside) {
    // The order must match that of the mesh, because Face indexes both: back, front, left, right,
    // bottom, top.
    const TVector3 FaceNormals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    ASSERT_EQ(CubeVertices.size(), 36u * 8);
    // 288 floats of 4 bytes. This is the size of the object itself, so the floats lie inside it
    // and not behind a pointer.
    EXPECT_EQ(sizeof(CubeVertices), 1152u);
    for (int Face = 0; Face < 6; ++Face) {
        SCOPED_TRACE("face " + std::to_string(Face));
        // The two triangles of a face share two corners, so six vertices leave four distinct pairs
        // in the set.
        std::set<std::pair<float, float>> Corners;
        for (int T = 0; T < 2; ++T) {
            // Six vertices per face and three per triangle: the second triangle of face 2 starts
            // at vertex 15.
            const int First = Face * 6 + T * 3;
            const Vertex A = CubeVertex(First), B = CubeVertex(First + 1), C = CubeVertex(First + 2);
            // Front faces under the default winding survive back-face culling.
            EXPECT_GT(Dot(Cross(Sub(B.Position, A.Position), Sub(C.Position, A.Position)), FaceNormals[Face]),
                      0);
            for (const Vertex& P : {A, B, C}) {
                // Exact comparison works here because 0, 0.5 and 1 have exact float values.
                EXPECT_EQ(Dot(P.Normal, FaceNormals[Face]), 1.0f);
                EXPECT_EQ(Dot(P.Position, FaceNormals[Face]), 0.5f) << "vertex off its face";
                for (float Coordinate : {P.Position.x, P.Position.y, P.Position.z})
                    EXPECT_EQ(std::fabs(Coordinate), 0.5f);
                EXPECT_TRUE((P.U == 0 || P.U == 1) && (P.V == 0 || P.V == 1));
                Corners.insert({P.U, P.V});
            }
        }
        EXPECT_EQ(Corners.size(), 4u) << "the texture must cover the whole face";
    }
}

TEST(CubeMeshTest, IndicesDrawTheSameTrianglesFromTwentyFourVertices) {
    const auto Indices = CubeIndices();
    std::set<std::uint16_t> Used(Indices.begin(), Indices.end());
    EXPECT_EQ(Used.size(), 24u) << "four corners per face, each shaded once";
    for (int I = 0; I < CubeVertexCount; ++I) {
        const Vertex Drawn = CubeVertex(Indices[I]), Listed = CubeVertex(I);
        // Compared bit by bit, so even 0 against -0 would count as a difference.
        EXPECT_EQ(std::memcmp(&Drawn, &Listed, sizeof(Vertex)), 0) << "vertex " << I;
        EXPECT_LE(Indices[I], I) << "an index names the first vertex equal to its own";
    }
    // The ground's top face is drawn on its own from here.
    for (int I = CubeTopFaceFirst; I < CubeVertexCount; ++I) EXPECT_EQ(CubeVertex(Indices[I]).Normal.y, 1.0f);
}

TEST(BoxScaleTest, BeamsTenLongLongBoxesTwoOthersUnitCubes) {
    for (std::int32_t Mode = 0; Mode < FormationCount; ++Mode)
        for (int Slot = 0; Slot < BoxCount; ++Slot) {
            // Slots from 996 up are beams, except in formation 0. In formation 4, slot 995 has
            // length 2 and slot 996 length 10; in formation 0 both are 1.
            const bool Beam = Slot > 995 && Mode > 0;
            const float Length = Beam ? 10.0f : Mode == 4 ? 2.0f : 1.0f;
            const TVector3 Scale = BoxScale(Mode, Slot);
            // ASSERT ends the test at the first wrong box instead of reporting a failure for each
            // one after it.
            ASSERT_EQ(Scale.x, Length) << "formation " << Mode << " slot " << Slot;
            ASSERT_EQ(Scale.y, 1.0f) << "formation " << Mode << " slot " << Slot;
            ASSERT_EQ(Scale.z, 1.0f) << "formation " << Mode << " slot " << Slot;
        }
}

class KeyCommandTest : public GlobalsTest {
protected:
    // Formation 2 is neither the first nor the last, so a stray change shows. Selecting it
    // directly must not request a rebuild, or the tests that expect no request would fail.
    void SetUp() override {
        Lighting = std::make_unique<TKx_Lighting>();
        // A fresh demo, never started: a digit must already know the five formations.
        Demo.Simulation().SelectFormation(2);
    }

    // Constructed before SetUp runs, so its constructor cannot count on the Lighting made there.
    TTolvern06 Demo;
};

TEST_F(KeyCommandTest, DigitKeysPickAFormationAndRequestARebuild) {
    struct Case {
        std::uint16_t Key;
        std::int32_t Mode;
    };
    // The mode is (Key - '1') % 5: '6' is 5 % 5 = 0, and 58 and 59, the two codes after '9', give
    // 9 % 5 = 4 and 10 % 5 = 0.
    const Case Cases[] = {{'1', 0}, {'2', 1}, {'3', 2}, {'4', 3}, {'5', 4}, {'6', 0},
                          {'7', 1}, {'8', 2}, {'9', 3}, {58, 4},  {59, 0}};
    for (const Case& C : Cases) {
        // A new demo per key, since a rebuild request left by one key would hide that the next
        // made none.
        TTolvern06 Fresh;
        Fresh.Simulation().SelectFormation(2);
        Fresh.OnKey(C.Key);
        EXPECT_EQ(Fresh.Simulation().Mode(), C.Mode) << "key " << C.Key;
        EXPECT_TRUE(Fresh.Simulation().RebuildRequested()) << "key " << C.Key;
    }
}

TEST_F(KeyCommandTest, OtherKeysChangeNothing) {
    // '0', the keypad digits, lower-case codes (113, 'q', is F2) and neighbours of the command keys.
    for (std::uint16_t Key :
         {48, 60, 96, 97, 101, 114, 108, 83, 75, 77, 26, 28, 0, 65535, 0x6C, 0xBC, 0x72}) {
        Demo.OnKey(Key);
        EXPECT_EQ(Demo.Simulation().Mode(), 2) << "key " << Key;
        EXPECT_FALSE(Demo.Simulation().RebuildRequested()) << "key " << Key;
        EXPECT_FALSE(Demo.Wireframe()) << "key " << Key;
        // The lighting starts empty, so a key that set the lights up would leave sixteen here.
        EXPECT_EQ(Lighting->Count(), 0) << "key " << Key;
        EXPECT_FALSE(Demo.Simulation().Paused() || Demo.Simulation().Held()) << "key " << Key;
        EXPECT_EQ(0, Demo.Simulation().Slowdown()) << "key " << Key;
        EXPECT_FALSE(Demo.PanelsShown().Help || Demo.PanelsShown().Status) << "key " << Key;
    }
}

// What the viewer keys leave behind, as one line: paused, held, slowdown, help, status.
std::string ViewerState(const TTolvern06& Demo) {
    // The flags print as 0 or 1. The slowdown must stay a single digit for the five positions to
    // hold.
    return std::to_string(Demo.Simulation().Paused()) + std::to_string(Demo.Simulation().Held()) +
           std::to_string(Demo.Simulation().Slowdown()) + std::to_string(Demo.PanelsShown().Help) +
           std::to_string(Demo.PanelsShown().Status);
}

TEST_F(KeyCommandTest, ViewerKeysToggleOrStepTheirStateAndNothingElse) {
    struct Case {
        const char* Name;
        std::vector<std::uint16_t> Keys;
        const char* State;  // paused, held, slowdown, help, status
    };
    // The slowdown is kept between 0 and 3: five presses of minus stop at 3, and plus at 0 stays
    // at 0. Two minus and one plus leave 1. O alters none of the five values, paused or not.
    const Case Cases[] = {
        {"P", {'P'}, "10000"},
        {"P twice", {'P', 'P'}, "00000"},
        {"H", {'H'}, "01000"},
        {"H twice", {'H', 'H'}, "00000"},
        {"-", {VK_OEM_MINUS}, "00100"},
        {"keypad -", {VK_SUBTRACT}, "00100"},
        {"- five times", {VK_OEM_MINUS, VK_SUBTRACT, VK_OEM_MINUS, VK_SUBTRACT, VK_OEM_MINUS}, "00300"},
        {"- then =", {VK_OEM_MINUS, VK_OEM_MINUS, VK_OEM_PLUS}, "00100"},
        {"- then keypad +", {VK_OEM_MINUS, VK_ADD}, "00000"},
        {"= at full speed", {VK_OEM_PLUS}, "00000"},
        {"F1", {VK_F1}, "00010"},
        {"F2", {VK_F2}, "00001"},
        {"F1 F2 F1", {VK_F1, VK_F2, VK_F1}, "00001"},
        {"O unpaused", {'O'}, "00000"},
        {"P O", {'P', 'O'}, "10000"},
    };
    for (const Case& C : Cases) {
        // Toggles would carry over from one case to the next on a shared demo.
        TTolvern06 Fresh;
        Fresh.Simulation().SelectFormation(2);
        for (std::uint16_t Key : C.Keys) Fresh.OnKey(Key);
        EXPECT_EQ(C.State, ViewerState(Fresh)) << C.Name;
        EXPECT_EQ(2, Fresh.Simulation().Mode()) << C.Name;
        EXPECT_FALSE(Fresh.Simulation().RebuildRequested()) << C.Name;
        EXPECT_FALSE(Fresh.Wireframe()) << C.Name;
    }
}

TEST_F(KeyCommandTest, QTogglesTheWireDisplay) {
    Demo.OnKey('Q');
    EXPECT_TRUE(Demo.Wireframe());
    Demo.OnKey('Q');
    EXPECT_FALSE(Demo.Wireframe());
    EXPECT_FALSE(Demo.Simulation().RebuildRequested());
}

TEST_F(KeyCommandTest, RRebuildsTheSameFormation) {
    Demo.OnKey('R');
    EXPECT_TRUE(Demo.Simulation().RebuildRequested());
    EXPECT_EQ(Demo.Simulation().Mode(), 2);
}

// No step runs between the keys, so the request stays pending while the mode goes from 2 to 4.
TEST_F(KeyCommandTest, TheLastDigitBeforeTheRebuildWins) {
    Demo.OnKey('3');
    Demo.OnKey('5');
    EXPECT_EQ(Demo.Simulation().Mode(), 4);
    EXPECT_TRUE(Demo.Simulation().RebuildRequested());
}

TEST_F(KeyCommandTest, LGivesTheLightsNewColours) {
    Demo.SeedRandom();
    Demo.SetupLights();
    // PackBatch returns a bare pointer, so the values are copied before L changes the lights.
    // Taking begin and end from two calls relies on both returning the same address.
    std::vector<float> Before(Lighting->PackBatch(0), Lighting->PackBatch(0) + 16 * LightBlockFloats);
    Demo.OnKey('L');
    // Still sixteen: L must replace the lights, not add another sixteen.
    ASSERT_EQ(Lighting->Count(), 16);
    std::vector<float> After(Lighting->PackBatch(0), Lighting->PackBatch(0) + 16 * LightBlockFloats);
    EXPECT_NE(Before, After);
}

TEST(LightSceneTest, SixteenLightsOnAGridWithColoursInRange) {
    TTolvern06 Demo;
    Lighting = std::make_unique<TKx_Lighting>();
    // A light that SetupLights has to remove; if it stayed, the count below would be 17.
    Lighting->Add({1, 2, 3});
    Demo.SeedRandom();
    // The largest draw is 254, so the top is about 0.5984 and 0.6 is never reached.
    const float Top = static_cast<float>(254.0L / 255 * 0.4L + 0.2L);
    for (int Round = 0; Round < 20; ++Round) {
        Demo.SetupLights();
        ASSERT_EQ(Lighting->Count(), 16);
        ASSERT_EQ(Lighting->BatchCount(), 1);
        const float* Data = Lighting->PackBatch(0);
        const float Grid[4] = {-37.5f, -12.5f, 12.5f, 37.5f};
        for (int I = 0; I < 16; ++I) {
            const float* L = Data + I * LightBlockFloats;
            const std::vector<float> Fixed(L, L + 9);
            // The column comes from I / 4 and the row from I % 4: light 6 stands at (-12.5, 10,
            // 12.5). Then follow the three attenuation terms and three zeros.
            const std::vector<float> Expected = {Grid[I / 4], 10, Grid[I % 4], 1.0f, 0.03f,
                                                 0.00032f,    0,  0,           0};
            EXPECT_EQ(Fixed, Expected) << "light " << I;
            for (int C = 9; C < 12; ++C) {
                EXPECT_GE(L[C], 0.2f);
                EXPECT_LE(L[C], Top);
                // One of 255 steps of 0.4 / 255.
                const double Step = (double(L[C]) - 0.2) / 0.4 * 255;
                // Undoing the scaling must give back a whole number. Float rounding moves it by
                // about 2e-5, well inside the tolerance.
                EXPECT_NEAR(Step, std::round(Step), 1e-3);
            }
            for (int C = 12; C < 15; ++C) EXPECT_EQ(L[C], 1.0f) << "specular keeps its creation value";
        }
    }
    // Lighting is global and a plain TEST has no fixture to put it back.
    Lighting.reset();
}

TEST(LightSceneTest, ColoursDifferBetweenCallsAndCoverTheRange) {
    TTolvern06 Demo;
    Lighting = std::make_unique<TKx_Lighting>();
    Demo.SeedRandom();
    std::set<float> Seen;
    for (int Round = 0; Round < 50; ++Round) {
        Demo.SetupLights();
        const float* Data = Lighting->PackBatch(0);
        for (int I = 0; I < 16; ++I)
            for (int C = 9; C < 12; ++C) Seen.insert(Data[I * LightBlockFloats + C]);
    }
    // 2400 draws from 255 values reach nearly all of them, both ends included.
    EXPECT_GT(Seen.size(), 240u);
    // The set is sorted, so its first element is the smallest colour, the one a draw of 0 gives.
    EXPECT_EQ(*Seen.begin(), 0.2f);
    Lighting.reset();
}
