// The demo's drawing and texture loading on a real context (needs an X display).
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scenario/Tolvern_LitProgram.h"
#include "scene/Kx_Lighting.h"
#include "tests/gl_test_window.h"
#include "tests/started_demo.h"
#include "tests/temp_folder.h"
#include "tests/test_paths.h"

namespace {

// Draws frames of the started demo, reads the pixels and the GL state back, and checks them
// against another frame or a fixed expectation. A test sets up lights or display flags on the
// shared Lighting and Demo objects, calls Draw for the bytes of a frame, and asks Integer what
// state was left behind. Frames to be compared must be taken before and after exactly one change,
// since a frame is just the result of the lights and flags at that moment. Two further groups
// check texture upload and how the built-in shader programs get their light sum, using files
// written to a temporary folder.
class DemoDrawTest : public StartedDemoTest {
protected:
    // A pixel is three bytes and counts when its strongest channel is above 8: (0, 9, 0) is lit,
    // (8, 8, 8) is not. The size must be a multiple of three, or the last step reads past the end.
    static size_t LitPixels(const std::vector<uint8_t>& Pixels) {
        size_t Lit = 0;
        for (size_t P = 0; P < Pixels.size(); P += 3)
            Lit += std::max({Pixels[P], Pixels[P + 1], Pixels[P + 2]}) > 8;
        return Lit;
    }

    // GL may write more than one value for a name, such as front and back for GL_POLYGON_MODE, so
    // there is room for four. Only the first is returned, which is too little for a viewport.
    GLint Integer(GLenum Name) {
        GLint Values[4] = {};
        glGetIntegerv(Name, Values);
        return Values[0];
    }
};

}  // namespace

TEST_F(DemoDrawTest, SixteenLightsDrawOnePassWithoutBlending) {
    ASSERT_EQ(Lighting->Count(), 16);
    const auto Pixels = Draw();
    // Size / 3 is the pixel count and a quarter of that is the limit: 1200 bytes are 400 pixels,
    // of which more than 100 must be lit.
    EXPECT_GT(LitPixels(Pixels), Pixels.size() / 3 / 4) << "the lit scene should fill much of the frame";
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LESS);
}

// Where the context cannot draw instances every box is drawn on its own, to
// the same picture.
TEST_F(DemoDrawTest, BoxesDrawnOneByOneLookAsInstanced) {
    // Without instancing both frames would come from the same path and their equality would prove
    // nothing.
    ASSERT_TRUE(Demo.DrawsInstances()) << "this driver draws instances";
    const auto Instanced = Draw();
    Demo.DrawOneByOne();
    EXPECT_TRUE(Draw() == Instanced);
}

TEST_F(DemoDrawTest, EmptyLightSetShowsOnlyTheClearColour) {
    Lighting->Clear();
    // Wire display is on although no light asks for a pass, so the fill mode checked below must
    // hold for an empty frame too.
    Demo.SetWireframe(true);
    const auto Pixels = Draw();
    EXPECT_EQ(LitPixels(Pixels), 0u);
    EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_FILL) << "no pass may leave the wire display on";
}

TEST_F(DemoDrawTest, LaterPassesAddTheirLightOnTheFirstPassDepth) {
    // The baseline has to be drawn while there are still sixteen lights, which fit one batch.
    const auto OneBatch = Draw();
    // A seventeenth light makes a second pass.
    TKx_Light* Extra = Lighting->Add({0, 30, 20});
    Extra->Diffuse = {1, 1, 1};
    // Constant term 1 with no linear or quadratic term: the light does not fade with distance, so
    // it reaches enough of the scene to be measured.
    Extra->Attenuation = {1, 0, 0};
    ASSERT_EQ(Lighting->BatchCount(), 2);
    const auto TwoBatches = Draw();

    size_t Brighter = 0, Darker = 0;
    for (size_t I = 0; I < OneBatch.size(); ++I) {
        // These count bytes, not pixels. The sums are done in int, so 250 + 8 is 258 and does not
        // wrap. Darker allows two steps of rounding: 100 falling to 98 passes, 97 counts.
        Brighter += TwoBatches[I] > OneBatch[I] + 8;
        Darker += TwoBatches[I] + 2 < OneBatch[I];
    }
    EXPECT_GT(Brighter, OneBatch.size() / 10) << "the second pass must add light";
    EXPECT_EQ(Darker, 0u) << "a later pass may only add to the first";
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "blending is off again after the frame";
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
}

TEST_F(DemoDrawTest, WireDisplayDrawsBoxesAsLinesInEveryPassAndTheGroundFilled) {
    TKx_Light* Extra = Lighting->Add({0, 30, 20});
    Extra->Attenuation = {1, 0, 0};
    // Seventeen lights make two passes, so the wire display is also tried on the blended one.
    const auto Filled = Draw();
    Demo.SetWireframe(true);
    const auto Wire = Draw();
    Demo.SetWireframe(false);
    const auto FilledAgain = Draw();

    EXPECT_EQ(Filled, FilledAgain) << "nothing moves between frames without a physics step";
    EXPECT_NE(Filled, Wire);
    EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_FILL);
    // The ground covers the bottom row of the screen, filled either way.
    const size_t Row = size_t(OGL->Width) * 3;
    EXPECT_TRUE(std::equal(Wire.begin(), Wire.begin() + Row, Filled.begin()));
}

TEST_F(DemoDrawTest, GroundLightLeavesTheDrawingStateAsItFoundIt) {
    // A later pass of the wire display: blending, lines, no depth writes.
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    OGL->WireframeOn();
    // The corner 3, 4 is not the origin, so a viewport of 0, 0, 50, 60 left behind by Prepare
    // would be noticed.
    glViewport(3, 4, 50, 60);
    Demo.GroundLight().Prepare(0, Lighting->PackBatch(0), Lighting->BatchLightCount(0), GroundModelMatrix(),
                               OGL->ViewMatrix, OGL->ProjMatrix, 50, 60);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_LINE);
    EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    GLint Viewport[4] = {};
    // Queried directly because all four numbers matter and Integer would return just the 3.
    glGetIntegerv(GL_VIEWPORT, Viewport);
    EXPECT_EQ(std::vector<GLint>(Viewport, Viewport + 4), (std::vector<GLint>{3, 4, 50, 60}));
    OGL->WireframeOff();
    glDisable(GL_BLEND);
}

TEST_F(DemoDrawTest, EscapeStopsTheLoop) {
    Demo.OnKey(27);
    EXPECT_TRUE(Window->Stopped());
}

TEST_F(DemoDrawTest, LoadedTextureHoldsTheFileAndItsParameters) {
    // Width 5: rows of 15 bytes, which only unpack right when nothing pads them.
    TTempFolder Temp("tolvern_draw_test");
    const std::string File = (Temp.Path() / "odd.png").string();
    std::vector<uint8_t> Rgb(5 * 3 * 3);
    // The cast wraps modulo 256: byte 14 is 241, byte 15 is 258 - 256 = 2. As 17 is odd, the 45
    // bytes all differ, so a swapped channel or shifted row shows.
    for (size_t I = 0; I < Rgb.size(); ++I) Rgb[I] = uint8_t(I * 17 + 3);
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    Image.width = 5;
    Image.height = 3;
    Image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&Image, File.c_str(), 0, Rgb.data(), 0, nullptr));

    const TBgrImage Decoded = ReadPngBgr(File);
    const GLuint First = LoadTexture(File);
    // LoadTexture leaves its texture bound, so the second load replaces this binding and First is
    // bound again before it is read.
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(First));
    const GLuint Second = LoadTexture(std::string(BinDir) + "/textures/white.png");
    EXPECT_NE(First, Second);

    glBindTexture(GL_TEXTURE_2D, First);
    std::vector<uint8_t> Uploaded(Decoded.Pixels.size());
    // With the default alignment of 4 the 15-byte rows would be padded to 16, and the second and
    // third would land one and two bytes late.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, Uploaded.data());
    EXPECT_EQ(Uploaded, Decoded.Pixels);

    for (GLuint Name : {First, Second}) {
        glBindTexture(GL_TEXTURE_2D, Name);
        GLint Value = 0;
        const std::pair<GLenum, GLint> Expected[] = {{GL_TEXTURE_WRAP_S, GL_REPEAT},
                                                     {GL_TEXTURE_WRAP_T, GL_REPEAT},
                                                     {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR},
                                                     {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                                     {GL_GENERATE_MIPMAP, GL_TRUE}};
        for (const auto& [Parameter, Want] : Expected) {
            glGetTexParameteriv(GL_TEXTURE_2D, Parameter, &Value);
            EXPECT_EQ(Value, Want) << "texture " << Name << " parameter " << Parameter;
        }
        // A level that was never made reports width 0. Level 1 of the image five wide is two wide.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &Value);
        EXPECT_GT(Value, 0) << "texture " << Name << " has no mipmap chain";
    }
    glDeleteTextures(1, &First);
    glDeleteTextures(1, &Second);
}

// The built-in programs sum the lights with the light sum file the lighting
// shader includes, read when they are made: what it declares reaches them, a
// broken one fails them with the compiler's words, and without it they
// compile nothing and raise no error, as missing shader files do.
TEST_F(DemoDrawTest, BuiltInProgramsTakeTheirLightSumFromItsFile) {
    const TTempFolder Folder("lightsum");
    const std::string File = (Folder.Path() / "lightsum.glsl").string();
    const std::string VS = "#version 130\nvoid main() { gl_Position = vec4(0.0); }\n";
    // Probe is used but not declared here, so this text compiles only with the declaration from
    // the file ahead of it.
    const std::string FS = "out vec4 colour;\nvoid main() { colour = vec4(Probe); }\n";
    const TRecordedShaderErrors Errors;
    struct TCase {
        const char* Name;
        const char* Text;  // nullptr: no file
        bool Links;
    };
    const TCase Cases[] = {{"declares Probe", "const float Probe = 1.0;\n", true},
                           {"lacks Probe", "const float Other = 1.0;\n", false},
                           {"missing", nullptr, false}};
    for (const TCase& C : Cases) {
        // The previous case's file has to go, or the missing case would still find one.
        std::filesystem::remove(File);
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the program reads it.
        if (C.Text) std::ofstream(File) << C.Text;
        const auto Program = BuiltInProgram(VS, FS, File);
        EXPECT_EQ(Program->ErrorText.empty(), C.Links) << C.Name << ": " << Program->ErrorText;
    }
    // The count covers all three cases. The missing file also leaves an ErrorText, but adds
    // nothing to this list.
    EXPECT_EQ(Errors.Texts.size(), 1u) << "only the file without Probe fails to compile";
}
