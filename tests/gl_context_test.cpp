// The rendering context on a real Mesa context: creation, initial state,
// default textures, pixel formats, frames and destruction.
#include "tests/gl_test_window.h"

#include <cstring>
#include <memory>
#include <tuple>

#include "platform/Kx_Error.h"
#include "tests/shown_pixel.h"

namespace {

// Only for names that yield a single value: GL_VIEWPORT writes four and would run past the
// variable, so the tests read it into an array. A name that GL rejects leaves the 0.
GLint Integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The clear colour in bytes: 155 / 255 = 0.6078, 147 / 255 = 0.5765 and 206 / 255 = 0.8078, the
// floats that the creation test expects from GL.
const std::array<int, 3> ClearColour = {155, 147, 206};

// The layer resolves entry points only while one of its contexts is current.
bool AContextIsCurrent() { return wglGetProcAddress("glClear") != nullptr; }

TEST_F(GLContextTest, CreationLeavesTheDocumentedState) {
    EXPECT_EQ(OGL->Wnd, Wnd);
    EXPECT_NE(OGL->DC, nullptr);
    EXPECT_NE(OGL->RC, nullptr);
    EXPECT_TRUE(AContextIsCurrent());
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // Fixed-function state such as GL_TEXTURE_2D as an enable exists only in the compatibility
    // profile, and the checks below query it.
    EXPECT_NE(std::strstr(version, "Compatibility Profile"), nullptr) << version;
    EXPECT_EQ(OGL->Version[0], Integer(GL_MAJOR_VERSION));
    EXPECT_EQ(OGL->Version[1], Integer(GL_MINOR_VERSION));
    // Major and minor are joined into one number, so 3.0 becomes 30 and 4.5 becomes 45.
    EXPECT_GE(OGL->Version[0] * 10 + OGL->Version[1], 30) << version;

    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // Blending and culling start switched off, yet their functions are already set, so enabling
    // them later is enough.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(Integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
    // Rows of three-byte texels are packed without padding. With GL's default of 4, the 2 x 2
    // white texture read back below would need 8 + 6 = 14 bytes and overrun its buffer of 12.
    EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 1);
    EXPECT_EQ(Integer(GL_PACK_ALIGNMENT), 1);
    GLfloat depth = 0, clear[4] = {};
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(depth, 1.0f);
    EXPECT_FLOAT_EQ(clear[0], 0.60784316f);
    EXPECT_FLOAT_EQ(clear[1], 0.5764706f);
    EXPECT_FLOAT_EQ(clear[2], 0.80784315f);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], Width);
    EXPECT_EQ(viewport[3], Height);
    // Matrices are compared exactly, so the aspect ratio is divided as double and then narrowed,
    // to round the same way.
    EXPECT_EQ(OGL->ProjMatrix, PerspectiveMatrix(45, static_cast<float>(double(Width) / Height), 0.1f, 4000));
    // The first frame was presented: the window shows the clear colour.
    EXPECT_EQ(Shown(Wnd, Width / 2, Height / 2), ClearColour);
}

TEST_F(GLContextTest, DefaultTexturesAreWhiteAndGrid) {
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    // Creation leaves the grid bound on unit 0, and the read-back below relies on that because
    // glGetTexImage takes the bound texture.
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_TEXTURE_BINDING_2D)), OGL->GridTexture);
    ASSERT_NE(OGL->WhiteTexture, 0u);
    ASSERT_NE(OGL->GridTexture, OGL->WhiteTexture);

    std::vector<GLubyte> grid(64 * 64 * 3);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, grid.data());
    for (int row = 0; row < 64; ++row)
        for (int col = 0; col < 64; ++col) {
            // Black lines fill rows 0 and 1 and columns 62 and 63; the rest is white. Row 5,
            // column 61 is white, row 5, column 62 black.
            int expected = (row < 2 || col >= 62) ? 0 : 255;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(grid[(row * 64 + col) * 3 + c], expected) << row << "," << col;
        }
    GLint param = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &param);
    EXPECT_EQ(param, GL_LINEAR_MIPMAP_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, &param);
    EXPECT_EQ(param, 1);
    GLint smallest = 0;
    // Level 6 is the last one of a 64-texel texture: 64 / 2^6 = 1. A missing level would report a
    // width of 0.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH, &smallest);
    EXPECT_EQ(smallest, 1) << "mipmaps are made on upload";

    glBindTexture(GL_TEXTURE_2D, OGL->WhiteTexture);
    std::vector<GLubyte> white(2 * 2 * 3);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, white.data());
    EXPECT_EQ(white, std::vector<GLubyte>(12, 255));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &param);
    EXPECT_EQ(param, GL_NEAREST);
}

TEST_F(GLContextTest, DestroyReleasesEverythingOnceAndKeepsHandles) {
    GLuint grid = OGL->GridTexture;
    HGLRC rc = OGL->RC;
    OGL->DestroyContext();
    EXPECT_FALSE(OGLReady());
    // The texture names go back to 0, but RC keeps its old value, so a nonzero RC does not mean
    // that the context is alive.
    EXPECT_EQ(OGL->GridTexture, 0u);
    EXPECT_EQ(OGL->WhiteTexture, 0u);
    EXPECT_EQ(OGL->RC, rc);
    EXPECT_FALSE(AContextIsCurrent());
    EXPECT_FALSE(wglDeleteContext(rc)) << "the context is gone";
    OGL->DestroyContext();  // a second one does nothing
    EXPECT_NE(grid, 0u);

    // Inactive: Resize only stores, ResizeOGL ignores the object.
    TMatrix4 proj = OGL->ProjMatrix;
    // A height of 0 is stored as 1 even while inactive, and the projection stays as it was.
    OGL->Resize(800, 0);
    EXPECT_EQ(OGL->Width, 800);
    EXPECT_EQ(OGL->Height, 1);
    EXPECT_EQ(OGL->ProjMatrix, proj);
    // Unlike the method, the free function checks for readiness first, so the width stays 800.
    ResizeOGL(10, 10);
    EXPECT_EQ(OGL->Width, 800);
}

TEST_F(GLContextTest, ResizeSetsViewportAndProjectionWithHeightAtLeastOne) {
    // Moves the model matrix away from identity, so the check below proves that resizing resets
    // it.
    OGL->ModelTranslate(1, 2, 3);
    ResizeOGL(800, 0);
    EXPECT_EQ(OGL->Height, 1);
    // With the height raised to 1 the aspect ratio is 800 / 1 = 800; a height of 0 would divide by
    // zero.
    EXPECT_EQ(OGL->ProjMatrix, PerspectiveMatrix(45, 800, 0.1f, 4000));
    EXPECT_EQ(OGL->ModelMatrix, IdentityMatrix);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 1);
}

TEST_F(GLContextTest, BeginFrameClearsAndResetsModelAndStackButKeepsStorage) {
    // Eleven entries leave the stack with room for 20. BeginFrame must bring the count to 0
    // without giving that room back.
    for (int i = 0; i < 11; ++i) OGL->PushMatrix();
    OGL->ModelTranslate(1, 0, 0);
    OGL->ViewTranslate(0, 0, -5);
    TMatrix4 view = OGL->ViewMatrix;
    glClearColor(1, 0, 0, 1);
    // Paints the back buffer red first, so the green read below can only come from the clear
    // inside BeginFrame.
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 1, 0, 1);
    OGL->BeginFrame();
    EXPECT_EQ(ReadPixel(GL_BACK, 3, 3), (TPixel{0, 255, 0, 255}));
    EXPECT_EQ(OGL->ModelMatrix, IdentityMatrix);
    EXPECT_EQ(OGL->ViewMatrix, view);
    EXPECT_EQ(OGL->Stack->Count(), 0);
    EXPECT_EQ(OGL->Stack->Capacity(), 20);
    // Popping an empty stack must leave the model matrix alone.
    OGL->PopMatrix();
    EXPECT_EQ(OGL->ModelMatrix, IdentityMatrix);
    OGL->EndFrame();
    EXPECT_EQ(Shown(Wnd, 3, 3), (std::array<int, 3>{0, 255, 0}));
}

TEST_F(GLContextTest, CreateOGLReplacesTheOldObjectAndItsContext) {
    HGLRC old = OGL->RC;
    CreateOGL(1, 2, 3);
    // The new object holds only the near plane, far plane and field of view; it is not ready until
    // CreateContext runs on it.
    EXPECT_FALSE(OGLReady());
    EXPECT_FALSE(AContextIsCurrent());
    EXPECT_FALSE(wglDeleteContext(old)) << "the old context was deleted with its object";
    EXPECT_EQ(OGL->ZNear, 1);
    EXPECT_EQ(OGL->ZFar, 2);
    EXPECT_EQ(OGL->FOV, 3);
    FreeOGL();
    EXPECT_EQ(OGL, nullptr);
    // Freeing twice is allowed, and OGLReady must cope with OGL being null.
    FreeOGL();
    EXPECT_FALSE(OGLReady());
}

TEST_F(GLContextTest, RenderTargetsHoldTheirFormatAndLeaveBindingsAlone) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The value 2.5 tells the formats apart: the half-float target keeps it, while the 8-bit one
    // clamps it to 1.
    for (const auto& [format, value, expected] :
         {std::tuple<GLenum, float, float>{GL_RGBA16F, 2.5f, 2.5f}, {GL_RGBA8, 2.5f, 1.0f}}) {
        auto target = std::make_unique<TOGL_RenderTarget>(7, 3, format);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), texture) << "making a target keeps the caller's texture bound";
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);

        target->BindForDrawing();
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 7);
        EXPECT_EQ(viewport[3], 3);
        const GLfloat colour[4] = {value, value, value, 1};
        glClearBufferfv(GL_COLOR, 0, colour);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, target->Texture());
        std::vector<float> texels(7 * 3 * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        EXPECT_FLOAT_EQ(texels[0], expected) << "format " << format;
        // The last float is the alpha of the last texel, so the clear reached the far corner too.
        EXPECT_FLOAT_EQ(texels.back(), 1.0f);
        // The name is saved because the target is gone by the time glIsTexture asks about it.
        const GLuint name = target->Texture();
        target.reset();
        EXPECT_FALSE(glIsTexture(name));
        // Deleting a bound texture sets the binding to 0, so the caller's texture is bound again
        // for the check in the next round.
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    glDeleteTextures(1, &texture);
    glViewport(0, 0, Width, Height);
}

TEST(PixelFormatDescription, FillPFDClearsEverythingElse) {
    PIXELFORMATDESCRIPTOR pfd;
    // Fills the struct with junk, so a field that FillPFD forgets to clear shows up in the byte
    // comparison.
    std::memset(&pfd, 0xAB, sizeof pfd);
    const DWORD flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    FillPFD(flags, 32, 16, 8, pfd);
    PIXELFORMATDESCRIPTOR expected{};
    expected.nSize = 40;
    expected.nVersion = 1;
    expected.dwFlags = flags;
    expected.cColorBits = 32;
    expected.cDepthBits = 16;
    expected.cStencilBits = 8;
    EXPECT_EQ(std::memcmp(&pfd, &expected, sizeof pfd), 0);
}

TEST(VersionText, ParsesTheLeadingNumbers) {
    // Each part is kept as a byte, so 260 wraps to 260 - 256 = 4. A number too large to read
    // counts as 0 and parsing goes on after it, an empty part between dots is 0, and a fifth
    // number is dropped. Text that starts with a letter yields zeros throughout.
    struct {
        const char* Text;
        std::array<std::uint8_t, 4> Version;
    } cases[] = {
        {"3.3.0 NVIDIA 331.38", {3, 3, 0, 0}},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", {4, 5, 0, 0}},
        {"  4", {4, 0, 0, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"2..1", {2, 0, 1, 0}},
        {"260.1", {4, 1, 0, 0}},
        {"99999999999.7", {0, 7, 0, 0}},
        {"OpenGL 3.0", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {nullptr, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseVersion(c.Text), c.Version) << (c.Text ? c.Text : "(null)");
}

// Makes a window and the OGL object but no context, so each test can choose the pixel format
// itself. That matters because a window accepts its format only once.
class PixelFormatTest : public GlobalsTest {
protected:
    void SetUp() override {
        Timer = std::make_unique<TKx_Timer>();
        Wnd = MakeTestWindow(64, 64);
        ASSERT_NE(Wnd, nullptr) << "no window: these tests need an X display";
        CreateOGL(0.1, 4000.0, 45.0);
    }
    void TearDown() override {
        // The context goes before its window, whose device context it uses. TearDown also runs
        // after a failed SetUp, hence the check of Wnd.
        FreeOGL();
        if (Wnd) DestroyWindow(Wnd);
    }
    HWND Wnd = nullptr;
};

TEST_F(PixelFormatTest, AnUnmatchableDescriptionFallsBackToTheDefault) {
    PIXELFORMATDESCRIPTOR stereo = UsualPixelFormat();
    stereo.dwFlags |= PFD_STEREO;
    HDC dc = GetDC(Wnd);
    // Makes sure that the stereo description really has no match; otherwise the fallback would not
    // be exercised.
    ASSERT_EQ(ChoosePixelFormat(dc, &stereo), 0) << "no stereo format is expected under Xvfb";
    OGL->CreateContext(Wnd, stereo, 64, 64, 0);
    ASSERT_TRUE(OGLReady());
    EXPECT_TRUE(Integer(GL_DOUBLEBUFFER));
    EXPECT_GE(Integer(GL_RED_BITS) + Integer(GL_GREEN_BITS) + Integer(GL_BLUE_BITS), 24);
    EXPECT_GE(Integer(GL_DEPTH_BITS), 16);
    EXPECT_FALSE(Integer(GL_STEREO));
    // A window's format is set once; setting it again succeeds only with the same one.
    PIXELFORMATDESCRIPTOR fallback = UsualPixelFormat();
    const int format = ChoosePixelFormat(dc, &fallback);
    ASSERT_GT(format, 0);
    // Success here shows which format the window already has, and the refusal of the next number
    // shows that the check can fail.
    EXPECT_TRUE(SetPixelFormat(dc, format, &fallback)) << "the fallback's format is set";
    EXPECT_FALSE(SetPixelFormat(dc, format + 1, &fallback));
}

TEST_F(PixelFormatTest, NoFormatAtAllRaisesAndLeavesTheObjectInactive) {
    HWND gone = MakeTestWindow(8, 8);
    ASSERT_NE(gone, nullptr);
    // The handle stays nonzero but names no window any more, so the format search comes back with
    // 0.
    DestroyWindow(gone);
    try {
        OGL->CreateContext(gone, UsualPixelFormat(), 8, 8, 0);
        FAIL() << "expected an error";
    } catch (const EKxError& e) {
        EXPECT_STREQ(e.what(), "TOGL.SetPF: PF = 0");
    }
    EXPECT_FALSE(OGLReady());
}

TEST_F(PixelFormatTest, ActivationRefusesZeroHandles) {
    // The first row has both handles missing and expects the DC message, which fixes the order of
    // the checks. The made-up RC in the second row is never used, because the missing DC is
    // reported first.
    struct {
        HDC DC;
        HGLRC RC;
        const char* Message;
    } cases[] = {
        {nullptr, nullptr, "DC must not be 0"},
        {nullptr, reinterpret_cast<HGLRC>(1), "DC must not be 0"},
        {GetDC(Wnd), nullptr, "RC must not be 0"},
    };
    for (const auto& c : cases) {
        try {
            ActivateRenderingContext(c.DC, c.RC);
            // Does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << "expected " << c.Message;
        } catch (const EKxError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

// The layer offers no wglChoosePixelFormatARB, so the multisample search ends
// at the format of the usual description, and a context asked for samples
// gets that one; the throw-away window, its class and its context go.
TEST_F(PixelFormatTest, MultisampleSearchWithoutTheExtensionGivesTheUsualFormatAndCleansUp) {
    PIXELFORMATDESCRIPTOR usual = UsualPixelFormat();
    const int format = ChoosePixelFormat(GetDC(Wnd), &usual);
    ASSERT_GT(format, 0);
    for (std::uint8_t samples : {16, 8, 4, 2, 1}) {
        EXPECT_EQ(GetMultisamplePF(samples), format) << int(samples);
        EXPECT_EQ(wglChoosePixelFormatARB, nullptr);
        // The search has to make a context of its own to look for the extension, and must leave
        // none current.
        EXPECT_FALSE(AContextIsCurrent()) << "the throw-away context is gone";
    }
    OGL->CreateContext(Wnd, UsualPixelFormat(), 64, 64, 8);
    ASSERT_TRUE(OGLReady());
    EXPECT_TRUE(SetPixelFormat(OGL->DC, format, nullptr)) << "the format set is the one found";
    // Eight samples were asked for, but the fallback format has none.
    EXPECT_EQ(Integer(GL_SAMPLES), 0);
    OGL->DestroyContext();
    // No dummy window or class is left: the name registers again.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "GetPFDummy";
    // Registration returns 0 when the class name is already taken, so a leftover class would fail
    // here. Unregistering then frees the name for later searches.
    EXPECT_NE(RegisterClassA(&wc), 0);
    EXPECT_TRUE(UnregisterClassA("GetPFDummy", nullptr));
    EXPECT_FALSE(AContextIsCurrent());
}

TEST_F(PixelFormatTest, SwapIntervalIsOfferedOnlyWhereTheDriverHasIt) {
    OGL->CreateContext(Wnd, UsualPixelFormat(), 64, 64, 0);
    ASSERT_TRUE(OGLReady());
    EXPECT_EQ(wglChoosePixelFormatARB, nullptr) << "the layer offers no multisample search";
    // The pointer is null where the driver lacks the extension, so calls must test it first, as
    // SetVSync has to.
    if (wglSwapIntervalEXT) {
        EXPECT_TRUE(wglSwapIntervalEXT(1));
        OGL->SetVSync(false);
    } else {
        OGL->SetVSync(true);  // does nothing, and must not fail
    }
    OGL->DestroyContext();
    // Holds even if the function was offered before, since lookup needs a current context.
    EXPECT_EQ(wglGetProcAddress("wglSwapIntervalEXT"), nullptr) << "no context is current";
}

}  // namespace
