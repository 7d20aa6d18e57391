#include "scenario/Tolvern.h"

#include "platform/Kx_Timer.h"
#include "platform/Kx_Window.h"
#include "platform/win32/Windows.h"
#include "scene/Kx_Camera.h"

GLint LightDataLocation = -1;
GLint NumLightsLocation = -1;
GLint MaterialDiffuseLocation = -1;

// Position (x, y, z), texture coordinates (u, v), normal (nx, ny, nz).
const std::array<float, CubeVertexCount * 8> CubeVertices = {
    // back
     -0.5f,  -0.5f,  -0.5f,   0.0f,   0.0f,   0.0f,   0.0f,  -1.0f,
     -0.5f,   0.5f,  -0.5f,   0.0f,   1.0f,   0.0f,   0.0f,  -1.0f,
      0.5f,   0.5f,  -0.5f,   1.0f,   1.0f,   0.0f,   0.0f,  -1.0f,
      0.5f,   0.5f,  -0.5f,   1.0f,   1.0f,   0.0f,   0.0f,  -1.0f,
      0.5f,  -0.5f,  -0.5f,   1.0f,   0.0f,   0.0f,   0.0f,  -1.0f,
     -0.5f,  -0.5f,  -0.5f,   0.0f,   0.0f,   0.0f,   0.0f,  -1.0f,
    // front
     -0.5f,  -0.5f,   0.5f,   0.0f,   0.0f,   0.0f,   0.0f,   1.0f,
      0.5f,  -0.5f,   0.5f,   1.0f,   0.0f,   0.0f,   0.0f,   1.0f,
      0.5f,   0.5f,   0.5f,   1.0f,   1.0f,   0.0f,   0.0f,   1.0f,
      0.5f,   0.5f,   0.5f,   1.0f,   1.0f,   0.0f,   0.0f,   1.0f,
     -0.5f,   0.5f,   0.5f,   0.0f,   1.0f,   0.0f,   0.0f,   1.0f,
     -0.5f,  -0.5f,   0.5f,   0.0f,   0.0f,   0.0f,   0.0f,   1.0f,
    // left
     -0.5f,   0.5f,   0.5f,   1.0f,   0.0f,  -1.0f,   0.0f,   0.0f,
     -0.5f,   0.5f,  -0.5f,   1.0f,   1.0f,  -1.0f,   0.0f,   0.0f,
     -0.5f,  -0.5f,  -0.5f,   0.0f,   1.0f,  -1.0f,   0.0f,   0.0f,
     -0.5f,  -0.5f,  -0.5f,   0.0f,   1.0f,  -1.0f,   0.0f,   0.0f,
     -0.5f,  -0.5f,   0.5f,   0.0f,   0.0f,  -1.0f,   0.0f,   0.0f,
     -0.5f,   0.5f,   0.5f,   1.0f,   0.0f,  -1.0f,   0.0f,   0.0f,
    // right
      0.5f,   0.5f,   0.5f,   1.0f,   0.0f,   1.0f,   0.0f,   0.0f,
      0.5f,  -0.5f,   0.5f,   0.0f,   0.0f,   1.0f,   0.0f,   0.0f,
      0.5f,  -0.5f,  -0.5f,   0.0f,   1.0f,   1.0f,   0.0f,   0.0f,
      0.5f,  -0.5f,  -0.5f,   0.0f,   1.0f,   1.0f,   0.0f,   0.0f,
      0.5f,   0.5f,  -0.5f,   1.0f,   1.0f,   1.0f,   0.0f,   0.0f,
      0.5f,   0.5f,   0.5f,   1.0f,   0.0f,   1.0f,   0.0f,   0.0f,
    // bottom
     -0.5f,  -0.5f,  -0.5f,   0.0f,   1.0f,   0.0f,  -1.0f,   0.0f,
      0.5f,  -0.5f,  -0.5f,   1.0f,   1.0f,   0.0f,  -1.0f,   0.0f,
      0.5f,  -0.5f,   0.5f,   1.0f,   0.0f,   0.0f,  -1.0f,   0.0f,
      0.5f,  -0.5f,   0.5f,   1.0f,   0.0f,   0.0f,  -1.0f,   0.0f,
     -0.5f,  -0.5f,   0.5f,   0.0f,   0.0f,   0.0f,  -1.0f,   0.0f,
     -0.5f,  -0.5f,  -0.5f,   0.0f,   1.0f,   0.0f,  -1.0f,   0.0f,
    // top
     -0.5f,   0.5f,  -0.5f,   0.0f,   1.0f,   0.0f,   1.0f,   0.0f,
     -0.5f,   0.5f,   0.5f,   0.0f,   0.0f,   0.0f,   1.0f,   0.0f,
      0.5f,   0.5f,   0.5f,   1.0f,   0.0f,   0.0f,   1.0f,   0.0f,
      0.5f,   0.5f,   0.5f,   1.0f,   0.0f,   0.0f,   1.0f,   0.0f,
      0.5f,   0.5f,  -0.5f,   1.0f,   1.0f,   0.0f,   1.0f,   0.0f,
     -0.5f,   0.5f,  -0.5f,   0.0f,   1.0f,   0.0f,   1.0f,   0.0f,
};

TTolvern06::TTolvern06(const std::string& Folder) : FFolder(Folder) {
    OnDraw = [this] { DrawScene(); };
    LoadSettings(FFolder + "/test.ini");
}

TTolvern06::~TTolvern06() {
    // GL objects go while their context still exists; the context goes before its window.
    FBoxTexture.Reset();
    FGroundTexture.Reset();
    FVBO.reset();
    FProgram.reset();
    FreeOGL();
    Window.reset();
}

void TTolvern06::Run() {
    Start();
    Window->Run();
}

void TTolvern06::Start() {
    FReset = false;
    CreateWorld();
    CreateGround();
    CreateOGL(0.1, 4000.0, 45.0);
    PIXELFORMATDESCRIPTOR PixelFormat;
    FillPFD(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 32, 16, 0, PixelFormat);
    OpenWindow(" Tolvern 06", 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
               PixelFormat);
    Camera->Speed = 10.0f;
    Camera->SetPosition({0, 50, 100});
    Camera->SetPitch(15.0f);
    LoadResources();
    SeedRandom();
    FMode = FirstMode;
    BuildFormation();
    SetupLights();
    InstallHandlers();
    OGL->SetVSync(true);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClearColor(0, 0, 0, 0);
    // The first frame's time starts here, not at start-up.
    Timer->Update();
}

// The shader program, its extra uniforms, the two textures and the cube buffer.
void TTolvern06::LoadResources() {
    FProgram = std::make_unique<TGLSL_Program>();
    FProgram->LoadFromFile(FFolder + "/shaders/lighting.vglsl");
    LightDataLocation = FProgram->UniformLocation("lightdata");
    NumLightsLocation = FProgram->UniformLocation("numLights");
    MaterialDiffuseLocation = FProgram->UniformLocation("material.diffuse");
    FBoxTexture = TOGL_Texture(LoadTexture(FFolder + "/textures/white.png"));
    FGroundTexture = TOGL_Texture(LoadTexture(FFolder + "/textures/crate0_diffuse.png"));
    FVBO = CreateVBO(CubeAttribs, sizeof(CubeVertices), CubeVertices.data(), GL_STATIC_DRAW);
}

// Frames come from the idle slot and commands on key release; the mouse stays out of it.
void TTolvern06::InstallHandlers() {
    Window->OnIdle = [this] { OnFrame(); };
    Window->OnKeyUp = [this](std::uint16_t Key) { OnKey(Key); };
    Window->SetMouseLook(false);
    ShowCursor(FALSE);
}
