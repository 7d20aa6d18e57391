// The rendering context: lifecycle, context creation and destruction, the
// frame bracket and the projection.
#include "render/Kx_OpenGL.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/Kx_Error.h"
#include "platform/Kx_Timer.h"

namespace {

const GLfloat ClearColor[4] = {155 / 255.0f, 147 / 255.0f, 206 / 255.0f, 1.0f};
const int WhiteSize = 2;
const int GridSize = 64;

// Cuts control characters as well as blanks from both ends. The cast matters where char is signed:
// a byte of 0x80 or more would otherwise be negative and be cut too.
std::string Trimmed(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return text.substr(first, last - first);
}

// A decimal part as a 32-bit integer's low byte; 0 when it is not a number.
std::uint8_t LowByte(const std::string& part) {
    // Ten digits always fit a long long, so std::stoll cannot overflow. It also needs a digit to
    // start with, which ParseVersion ensures by passing only runs of digits or empty parts.
    if (part.empty() || part.size() > 10) return 0;
    long long value = std::stoll(part);
    // Examples: 300 gives 300 - 256 = 44, and 2147483648 gives 0.
    return value > 0x7FFFFFFF ? 0 : static_cast<std::uint8_t>(value & 0xFF);
}

// Fills level 0 of the texture now bound; texels must hold size * size * 3 bytes without row
// padding.
void UploadRGB(int size, const std::vector<GLubyte>& texels) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
}

// The entry points beyond OpenGL 1.1 that the shaders, vertex buffers and render targets call.
const char* const RequiredEntryPoints[] = {"glCreateShader",
                                           "glShaderSource",
                                           "glCompileShader",
                                           "glGetShaderiv",
                                           "glGetShaderInfoLog",
                                           "glDeleteShader",
                                           "glCreateProgram",
                                           "glAttachShader",
                                           "glBindAttribLocation",
                                           "glLinkProgram",
                                           "glGetProgramiv",
                                           "glGetProgramInfoLog",
                                           "glUseProgram",
                                           "glDeleteProgram",
                                           "glGetUniformLocation",
                                           "glUniform1i",
                                           "glUniform3fv",
                                           "glUniformMatrix4fv",
                                           "glGenBuffers",
                                           "glBindBuffer",
                                           "glBufferData",
                                           "glDeleteBuffers",
                                           "glGenVertexArrays",
                                           "glBindVertexArray",
                                           "glDeleteVertexArrays",
                                           "glEnableVertexAttribArray",
                                           "glVertexAttribPointer",
                                           "glUniform1f",
                                           "glUniform2f",
                                           "glActiveTexture",
                                           "glGenFramebuffers",
                                           "glBindFramebuffer",
                                           "glFramebufferTexture2D",
                                           "glCheckFramebufferStatus",
                                           "glDeleteFramebuffers",
                                           "glClearBufferfv"};

// glGetString returns null on failure, and a std::string must not be built from null.
std::string GLString(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

// What the current context lacks of OpenGL 3.0, in words; empty when nothing.
std::string MissingOpenGL(const std::array<std::uint8_t, 4>& version) {
    const std::string offered =
        "the driver offers OpenGL \"" + GLString(GL_VERSION) + "\" (" + GLString(GL_RENDERER) + ")";
    if (version[0] < 3) return "OpenGL 3.0 or later is needed, " + offered;
    // Stops at the first name that does not resolve, so the message names one entry point even if
    // several are missing.
    for (const char* name : RequiredEntryPoints)
        if (!wglGetProcAddress(name)) return std::string("OpenGL 3.0's ") + name + " is missing, " + offered;
    return "";
}

// Blackens the first two rows and the last two columns of a white square. Repeated over a surface,
// these edges join into grid lines two texels wide. The texel at row 5, column 62 starts at byte
// (5 * 64 + 62) * 3 = 1146 and is black.
std::vector<GLubyte> GridTexels() {
    std::vector<GLubyte> texels(GridSize * GridSize * 3, 255);
    for (int row = 0; row < GridSize; ++row)
        for (int col = 0; col < GridSize; ++col)
            if (row < 2 || col >= GridSize - 2)
                for (int c = 0; c < 3; ++c) texels[(row * GridSize + col) * 3 + c] = 0;
    return texels;
}

}  // namespace

// Reads the leading run of digits and dots, so "4.6.0 Name 12.3" gives 4, 6, 0, 0. Null text, or
// text that starts with a letter, gives four zeros, which MissingOpenGL then treats as too old.
std::array<std::uint8_t, 4> ParseVersion(const char* text) {
    std::string rest = Trimmed(text ? text : "");
    std::size_t run = 0;
    while (run < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[run])) || rest[run] == '.'))
        ++run;
    rest.resize(run);
    std::array<std::uint8_t, 4> version{};
    // Each turn takes the part before the next dot. An empty part counts as 0 ("3..1" gives 3, 0,
    // 1, 0), and parts after the fourth are ignored.
    for (auto& byte : version) {
        std::size_t dot = rest.find('.');
        byte = LowByte(rest.substr(0, dot));
        if (dot == std::string::npos) break;
        rest.erase(0, dot + 1);
    }
    return version;
}

// Call it before uploading level 0: with GL_GENERATE_MIPMAP on, it is the upload that builds the
// smaller levels.
void SetTexParams(GLint Target, GLint WrapS, GLint WrapT, GLint MinFilter, GLint MagFilter,
                  GLint GenerateMipmap) {
    glTexParameteri(Target, GL_TEXTURE_WRAP_S, WrapS);
    glTexParameteri(Target, GL_TEXTURE_WRAP_T, WrapT);
    glTexParameteri(Target, GL_TEXTURE_MIN_FILTER, MinFilter);
    glTexParameteri(Target, GL_TEXTURE_MAG_FILTER, MagFilter);
    glTexParameteri(Target, GL_GENERATE_MIPMAP, GenerateMipmap);
}

// Makes no OpenGL call, so the object can exist before its window; the context comes with
// CreateContext.
TOGL::TOGL(double ZNear, double ZFar, double FOV, TKx_Timer& Clock)
    : FOV(FOV), ZFar(ZFar), ZNear(ZNear), Stack(std::make_unique<TKx_Stack>()), Clock(Clock) {}

TOGL::~TOGL() { DestroyContext(); }

void TOGL::CreateContext(HWND Wnd, PIXELFORMATDESCRIPTOR PFD, GLint Width, GLint Height,
                         std::uint8_t Samples) {
    this->Wnd = Wnd;
    DC = GetDC(Wnd);
    this->Width = Width;
    this->Height = Height;
    // Both a zero Samples and a failed search end in -1, which leads to the plain format in SetPF.
    int format = Samples > 0 ? GetMultisamplePF(Samples) : -1;
    if (format >= 0)
        SetPixelFormat(DC, format, nullptr);
    else
        SetPF(PFD);
    RC = wglCreateContext(DC);
    // A null RC from wglCreateContext ends here in an exception. The call also resolves
    // wglSwapIntervalEXT, which SetVSync needs below.
    ActivateRenderingContext(DC, RC);
    ReadVersion();
    // Checked before any newer entry point is called: the loader would abort on one.
    const std::string missing = MissingOpenGL(Version);
    if (!missing.empty()) {
        // Released by hand because Active is still false, so DestroyContext would return without
        // doing anything. The message was built earlier, while the context was current and could
        // still answer glGetString.
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(RC);
        ReleaseDC(Wnd, DC);
        throw EKxError("TOGL.CreateContext: " + missing);
    }

    glEnable(GL_TEXTURE_2D);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // This and glCullFace only choose the modes; neither blending nor culling is enabled here.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glCullFace(GL_FRONT);
    // Must come before Resize, which otherwise stores the size and returns without setting the
    // viewport and projection.
    Active = true;
    Resize(Width, Height);
    glClearColor(ClearColor[0], ClearColor[1], ClearColor[2], ClearColor[3]);
    // Shows one empty frame in the clear colour before the textures are made.
    BeginFrame();
    EndFrame();
    // Rows are packed without padding. A row of the white texture is 2 * 3 = 6 bytes, but the
    // default alignment of 4 would step 8 and read past the data, so this must precede
    // CreateDefaultTextures.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    SetVSync(false);
    CreateDefaultTextures();
    Clock.ResetStats();
}

// The text is parsed first because the integer queries exist only from OpenGL 3.0 on. They then
// replace the major and minor numbers, while the third and fourth keep what the text gave.
void TOGL::ReadVersion() {
    Version = ParseVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    if (Version[0] < 3) return;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    Version[0] = static_cast<std::uint8_t>(major & 0xFF);
    Version[1] = static_cast<std::uint8_t>(minor & 0xFF);
}

// Needs a current context and leaves GridTexture bound. The white texture has no mipmaps and is
// sampled with GL_NEAREST, so its one level is enough.
void TOGL::CreateDefaultTextures() {
    glGenTextures(1, &WhiteTexture);
    glBindTexture(GL_TEXTURE_2D, WhiteTexture);
    SetTexParams(GL_TEXTURE_2D, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, 0);
    UploadRGB(WhiteSize, std::vector<GLubyte>(WhiteSize * WhiteSize * 3, 255));

    glGenTextures(1, &GridTexture);
    glBindTexture(GL_TEXTURE_2D, GridTexture);
    SetTexParams(GL_TEXTURE_2D, GL_REPEAT, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 1);
    UploadRGB(GridSize, GridTexels());
}

// Does nothing without an active context, so the destructor may follow an explicit call. OpenGL
// objects are deleted first, while their context is still current.
void TOGL::DestroyContext() {
    if (!Active) return;
    FreeTestScene();
    if (GridTexture != 0) glDeleteTextures(1, &GridTexture);
    if (WhiteTexture != 0) glDeleteTextures(1, &WhiteTexture);
    GridTexture = 0;
    WhiteTexture = 0;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(RC);
    ReleaseDC(Wnd, DC);
    Active = false;
}

void TOGL::SetVSync(bool On) {
    // The pointer is null where the driver lacks the extension; the request is then silently
    // dropped.
    if (wglSwapIntervalEXT) wglSwapIntervalEXT(On ? 1 : 0);
}

// PFD is a copy, so falling back to the usual format does not alter the caller's descriptor. It
// throws only when that format finds no match either.
void TOGL::SetPF(PIXELFORMATDESCRIPTOR PFD) {
    int format = ChoosePixelFormat(DC, &PFD);
    if (format == 0) {
        PFD = UsualPixelFormat();
        format = ChoosePixelFormat(DC, &PFD);
    }
    if (format == 0) throw EKxError(WithSystemCause("TOGL.SetPF: PF = 0"));
    SetPixelFormat(DC, format, &PFD);
}

void TOGL::Resize(GLint Width, GLint Height) {
    // Keeps the aspect division below from dividing by zero when a window is reduced to no height.
    if (Height == 0) Height = 1;
    this->Width = Width;
    this->Height = Height;
    if (!Active) return;
    glViewport(0, 0, Width, Height);
    // Divided as double, since integers would lose the fraction: 800 / 600 would give 1 and not
    // 1.333.
    float aspect = static_cast<float>(static_cast<double>(Width) / Height);
    ProjMatrix = PerspectiveMatrix(static_cast<float>(FOV), aspect, static_cast<float>(ZNear),
                                   static_cast<float>(ZFar));
    ModelMatrix = IdentityMatrix;
}

// Starts each frame with a fresh model matrix but keeps ViewMatrix from the last one. glClear
// obeys the depth mask, so depth writes must be on again by now or the old depths remain.
void TOGL::BeginFrame() {
    Clock.Update();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Stack->Clear(false);
    ModelMatrix = IdentityMatrix;
}

// After the swap the back buffer's contents are undefined, so the next frame relies on the clear
// in BeginFrame.
void TOGL::EndFrame() { SwapBuffers(DC); }
