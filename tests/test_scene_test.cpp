// The built-in test scene on a real context, under a fake clock.
#include "tests/gl_test_window.h"

#include <cmath>

namespace {

// One counter tick per frame at 60 ticks a second: every frame lasts 1/60 s.
std::int64_t Ticks = 0;

class TestSceneTest : public GLContextTest {
protected:
    // The fake clock, a tick count and a rate of 60, goes in before the base set-up runs, so no
    // reading there comes from the real one.
    void SetUp() override {
        SetPerformanceClock({[] { return Ticks; }, [] { return std::int64_t(60); }});
        GLContextTest::SetUp();
    }
    // One frame of the scene, left unswapped so the back buffer can be read.
    void DrawFrame() {
        // The tick comes before BeginFrame, so the clock already stands 1/60 s later when the
        // frame begins.
        ++Ticks;
        OGL->BeginFrame();
        OGL->DrawTestScene();
    }
    // The pixel at scene coordinates (x, y) on the plane z = -6.
    TPixel ScenePixel(float x, float y) {
        // Half the visible height at distance 6 under a 45 degree vertical field of view, about
        // 2.49; the width follows from the aspect ratio.
        float halfHeight = 6 * std::tan(22.5f * 3.14159265f / 180);
        float halfWidth = halfHeight * Width / Height;
        // x from -halfWidth to halfWidth maps to 0 to Width, so 0 lands on Width / 2. y needs no
        // flip, as OpenGL counts pixel rows from the bottom.
        int px = static_cast<int>(std::lround(Width / 2.0f * (1 + x / halfWidth)));
        int py = static_cast<int>(std::lround(Height / 2.0f * (1 + y / halfHeight)));
        return ReadPixel(GL_BACK, px, py);
    }
};

TEST_F(TestSceneTest, FirstDrawMakesBufferAndProgramOnceAndLeavesStateSet) {
    EXPECT_EQ(OGL->TestVBO, nullptr);
    DrawFrame();
    ASSERT_NE(OGL->TestVBO, nullptr);
    ASSERT_NE(OGL->TestProgram, nullptr);
    EXPECT_EQ(OGL->TestProgram->ErrorText, "");
    EXPECT_TRUE(ShaderErrors.Texts.empty());
    const TOGL_VBO* vbo = OGL->TestVBO.get();
    const TGLSL_Program* program = OGL->TestProgram.get();
    DrawFrame();
    EXPECT_EQ(OGL->TestVBO.get(), vbo);
    EXPECT_EQ(OGL->TestProgram.get(), program);

    GLint value = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, program->Handle);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), vbo->VAO);
    GLint modes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(OGL->ModelMatrix, TranslationMatrix(MakeVector(0, 0, -6)));

    OGL->FreeTestScene();
    EXPECT_EQ(OGL->TestVBO, nullptr);
    EXPECT_EQ(OGL->TestProgram, nullptr);
}

// The triangle's colour at (x, y): red at the top, green bottom left, blue bottom right.
TPixel Interpolated(float x, float y) {
    // Weights for the corners (0, 1), (-1, -1) and (1, -1), which add up to 1. At (0, 0.8) red is
    // 0.9 and the other two get 0.05 each.
    float r = (y + 1) / 2, g = (1 - r - x) / 2, b = (1 - r + x) / 2;
    return {int(r * 255), int(g * 255), int(b * 255), 255};
}

void ExpectColourNear(const TPixel& seen, const TPixel& expected, const char* where) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(seen[i], expected[i], 20) << where << " channel " << i;
}

TEST_F(TestSceneTest, FacingTheEyeTheCornersShowTheirColoursWhateverTheCamera) {
    // Each point lies a little inside its corner, so the sampled pixel is covered by the triangle
    // and not by the background.
    const std::array<std::array<float, 2>, 3> corners = {{{0, 0.8f}, {-0.8f, -0.9f}, {0.8f, -0.9f}}};
    std::vector<TPixel> first;
    for (bool movedCamera : {false, true}) {
        OGL->TestAngle = -1;  // the next frame turns it to 0
        OGL->ViewIdentity();
        if (movedCamera) {
            OGL->ViewTranslate(3, -2, 40);
            OGL->ViewRotate(0, 1, 0, 70);
        }
        DrawFrame();
        EXPECT_FLOAT_EQ(OGL->TestAngle, 0);
        std::vector<TPixel> seen;
        for (const auto& c : corners) seen.push_back(ScenePixel(c[0], c[1]));
        for (std::size_t i = 0; i < corners.size(); ++i)
            ExpectColourNear(seen[i], Interpolated(corners[i][0], corners[i][1]), "corner");
        // At y = 0.9 the triangle reaches only to x = 0.05, so this pixel shows the background,
        // compared exactly.
        EXPECT_EQ(ScenePixel(0.9f, 0.9f), (TPixel{155, 147, 206, 255})) << "outside";
        // The first pass has nothing to compare with; the second must match it exactly.
        if (movedCamera) {
            EXPECT_EQ(seen, first) << "the camera must not move the triangles";
        }
        first = seen;
    }
}

TEST_F(TestSceneTest, AngleGrowsADegreeAFrameAndWrapsAbove359) {
    // 730 frames are two turns of 360 and ten more, so from an angle of 0 the wrap comes twice.
    int wraps = 0;
    for (int frame = 0; frame < 730; ++frame) {
        float before = OGL->TestAngle;
        DrawFrame();
        float after = OGL->TestAngle;
        // An angle that passes 359 loses 360: 359 goes to 0, but 358.5 would go to -0.5, hence the
        // open lower bound of -1.
        ASSERT_GT(after, -1) << frame;
        ASSERT_LE(after, 359) << frame;
        if (after < before) {
            ++wraps;
            EXPECT_NEAR(after, before + 1 - 360, 1e-3f) << frame;
            EXPECT_GT(before + 1, 359);
        } else {
            EXPECT_NEAR(after, before + 1, 1e-3f) << frame;
        }
    }
    EXPECT_EQ(wraps, 2);
}

TEST_F(TestSceneTest, ANewContextMakesTheSceneAgainAndKeepsTheAngle) {
    DrawFrame();
    DrawFrame();
    float angle = OGL->TestAngle;
    OGL->DestroyContext();
    EXPECT_EQ(OGL->TestVBO, nullptr);
    EXPECT_EQ(OGL->TestProgram, nullptr);
    DestroyWindow(Wnd);
    Wnd = MakeTestWindow(Width, Height);
    ASSERT_NE(Wnd, nullptr);
    OGL->CreateContext(Wnd, UsualPixelFormat(), Width, Height, 0);
    ASSERT_TRUE(OGLReady());
    // Checked before the next draw, which would turn the angle on by a degree.
    EXPECT_EQ(OGL->TestAngle, angle);
    DrawFrame();
    EXPECT_NE(OGL->TestVBO, nullptr);
    EXPECT_EQ(OGL->TestProgram->ErrorText, "");
}

}  // namespace
