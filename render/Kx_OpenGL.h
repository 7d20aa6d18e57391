#pragma once
// The rendering context of the one window: context creation on a pixel
// format, the frame bracket, projection, model and view matrices with a
// matrix stack, default textures, vertex buffers and a built-in test scene.
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>

#include "math/Kx_Stack.h"
#include "math/VectorGeometry.h"
#include "platform/win32/Windows.h"
#include "render/Kx_Shader.h"

// One interleaved vertex buffer with the vertex array that records its layout.
class TOGL_VBO {
public:
    // Copies Size bytes from Data; the vertex array and buffer stay bound.
    TOGL_VBO(TVertexAttribs Attribs, GLsizei Size, const void* Data, GLenum Usage);
    ~TOGL_VBO();
    TOGL_VBO(const TOGL_VBO&) = delete;
    TOGL_VBO& operator=(const TOGL_VBO&) = delete;

    void Bind();
    // Gives the vertex array an index buffer of Count 16-bit indices.
    void SetIndices(const std::uint16_t* Indices, GLsizei Count);

    GLuint Buffer = 0;
    GLuint IndexBuffer = 0;
    GLuint VAO = 0;
    TVertexAttribs Attribs;
    GLsizei Size;
};

std::unique_ptr<TOGL_VBO> CreateVBO(TVertexAttribs Attribs, GLsizei Size, const void* Data, GLenum Usage);

// Many copies of the bound vertex array's indexed triangles in one draw, each
// under its own 4 x 4 matrix, which the program reads from a mat4 input.
class TOGL_Instances {
public:
    // Room for up to Capacity matrices a draw.
    explicit TOGL_Instances(GLsizei Capacity);
    ~TOGL_Instances();
    TOGL_Instances(const TOGL_Instances&) = delete;
    TOGL_Instances& operator=(const TOGL_Instances&) = delete;

    // Whether the context draws instances (OpenGL 3.3, or 3.0 with the
    // instanced-array and instanced-draw extensions).
    static bool Supported();
    // Count instances (at most the capacity) of IndexCount 16-bit indices
    // from FirstIndex of the bound vertex array, instance i under Matrices[i],
    // fed to the mat4 input at Location; its four columns take Location to
    // Location + 3, which the vertex array must not use. Afterwards that
    // input reads the identity again.
    void Draw(GLint Location, const TMatrix4* Matrices, GLsizei Count, GLint FirstIndex, GLsizei IndexCount);
    // The mat4 input at Location reads the identity in draws without instances.
    static void ReadIdentity(GLint Location);

private:
    GLuint FBuffer = 0;
    GLsizeiptr FBytes;
};

// A texture of Format (GL_RGBA8, or GL_RGBA16F where sums above 1 must
// survive), filtered linearly, and the framebuffer that draws into it.
class TOGL_RenderTarget {
public:
    // Throws EKxError when the driver cannot draw into such a texture.
    TOGL_RenderTarget(GLsizei Width, GLsizei Height, GLenum Format);
    ~TOGL_RenderTarget();
    TOGL_RenderTarget(const TOGL_RenderTarget&) = delete;
    TOGL_RenderTarget& operator=(const TOGL_RenderTarget&) = delete;

    // Makes its mip level Level the draw framebuffer, with a viewport over
    // all of it; levels above 0 exist after AddMipmaps.
    void BindForDrawing(GLint Level = 0) const;
    // Up to Levels mip levels in all (fewer if it reaches 1 x 1 first),
    // filtered from level 0 and used when the texture is shrunk; leaves the
    // texture bound on the active unit.
    void AddMipmaps(GLint Levels);
    GLint LevelCount() const { return FLevels; }
    GLuint Texture() const { return FTexture; }
    GLsizei Width() const { return FWidth; }
    GLsizei Height() const { return FHeight; }

private:
    void Release();

    GLsizei FWidth;
    GLsizei FHeight;
    GLint FLevels = 1;
    GLuint FTexture = 0;
    GLuint FFramebuffer = 0;
};

class TKx_Timer;

class TOGL {
public:
    // Clock is the frame timer its frame bracket updates and the test scene
    // turns by; it must outlive the object.
    TOGL(double ZNear, double ZFar, double FOV, TKx_Timer& Clock);
    ~TOGL();
    TOGL(const TOGL&) = delete;
    TOGL& operator=(const TOGL&) = delete;

    bool IsActive() const { return Active; }
    // Throws EKxError "TOGL.SetPF: PF = 0", "DC must not be 0" or "RC must not be 0", or
    // "TOGL.CreateContext: " and what is missing when the context lacks OpenGL 3.0 or an
    // entry point the demo calls (the context is released first).
    void CreateContext(HWND Wnd, PIXELFORMATDESCRIPTOR PFD, GLint Width, GLint Height, std::uint8_t Samples);
    void DestroyContext();
    void SetVSync(bool On);
    void ReadVersion();
    void CreateDefaultTextures();
    void SetPF(PIXELFORMATDESCRIPTOR PFD);
    void Resize(GLint Width, GLint Height);
    void BeginFrame();
    void EndFrame();

    void WireframeOn();
    void WireframeOff();
    void ModelIdentity();
    void ModelTranslate(float X, float Y, float Z);
    // Counter-clockwise by Angle degrees about the axis, as glRotatef.
    void ModelRotate(float X, float Y, float Z, float Angle);
    void ModelScale(float X, float Y, float Z);
    void ModelMultiply(TMatrix4 M);
    void PushMatrix();
    void PopMatrix();
    void ViewIdentity();
    void ViewTranslate(float X, float Y, float Z);
    void ViewRotate(float X, float Y, float Z, float Angle);

    void DrawTestScene();
    void CreateTestScene();
    void FreeTestScene();

    HWND Wnd = nullptr;
    HDC DC = nullptr;
    HGLRC RC = nullptr;
    GLint Width = 0;
    GLint Height = 0;
    double FOV;
    double ZFar;
    double ZNear;
    float TestAngle = 0;
    std::unique_ptr<TOGL_VBO> TestVBO;
    std::unique_ptr<TGLSL_Program> TestProgram;
    TMatrix4 ProjMatrix = IdentityMatrix;
    TMatrix4 ModelMatrix = IdentityMatrix;
    TMatrix4 ViewMatrix = IdentityMatrix;
    std::unique_ptr<TKx_Stack> Stack;
    GLuint GridTexture = 0;
    GLuint WhiteTexture = 0;
    std::array<std::uint8_t, 4> Version{};
    bool Active = false;

private:
    TKx_Timer& Clock;
};

// The rendering context; empty while none exists.
extern std::unique_ptr<TOGL> OGL;

void CreateOGL(double ZNear, double ZFar, double FOV);
void FreeOGL();
bool OGLReady();
void ResizeOGL(GLint Width, GLint Height);
// Wrap S and T, min and mag filter, then GL_GENERATE_MIPMAP, for the texture bound to Target.
void SetTexParams(GLint Target, GLint WrapS, GLint WrapT, GLint MinFilter, GLint MagFilter,
                  GLint GenerateMipmap);

// Major, minor, release and fourth number of a GL_VERSION text; 0 where absent.
std::array<std::uint8_t, 4> ParseVersion(const char* Text);

// Resolved each time a context is made current; null where the driver lacks them.
extern PFNWGLCHOOSEPIXELFORMATARBPROC wglChoosePixelFormatARB;
extern PFNWGLSWAPINTERVALEXTPROC wglSwapIntervalEXT;

// Makes (DC, RC) current and resolves the entry points; throws EKxError "DC must not be 0" / "RC must not be
// 0".
void ActivateRenderingContext(HDC DC, HGLRC RC);

// Clears PFD, then sets size, version, flags, RGBA type and the three bit depths.
void FillPFD(DWORD Flags, BYTE ColorBits, BYTE DepthBits, BYTE StencilBits, PIXELFORMATDESCRIPTOR& PFD);
// The usual format, filled by FillPFD: double-buffered RGBA for OpenGL in a
// window, 32 colour bits, 16 depth bits, no stencil.
PIXELFORMATDESCRIPTOR UsualPixelFormat();
// A multisampled pixel format with at most Samples samples (halving down to 2), or -1.
int GetMultisamplePF(std::uint8_t Samples);
// Attribute list for the multisample search; pair 4 carries the sample count.
extern const std::array<int, 18> MultisamplePFAttribs;

// The test scene: a colour-shaded triangle of the set {Vertex, Color3} and its shaders.
extern const std::array<float, 18> TestTriangle;
extern const char* const TestVS;
extern const char* const TestFS;
