#include "scenario/Tolvern.h"

#include <algorithm>

#include "platform/Kx_Timer.h"
#include "platform/win32/Windows.h"
#include "scene/Kx_Camera.h"
#include "window/Kx_Window.h"

// Position (x, y, z), texture coordinates (u, v), normal (nx, ny, nz): one vertex a row.
// clang-format off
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
// clang-format on

std::array<std::uint16_t, CubeVertexCount> CubeIndices() {
    constexpr std::size_t Floats = CubeVertices.size() / CubeVertexCount;
    std::array<std::uint16_t, CubeVertexCount> Indices{};
    for (int Vertex = 0; Vertex < CubeVertexCount; ++Vertex) {
        const auto Own = CubeVertices.begin() + std::ptrdiff_t(Vertex * Floats);
        int First = 0;
        while (!std::equal(Own, Own + Floats, CubeVertices.begin() + std::ptrdiff_t(First * Floats))) ++First;
        Indices[std::size_t(Vertex)] = std::uint16_t(First);
    }
    return Indices;
}

TTolvern06::TTolvern06(const std::string& Folder) : FFolder(Folder) {}

TTolvern06::~TTolvern06() {
    // GL objects go while their context still exists; the context goes before its window.
    FBoxTexture.Reset();
    FGroundTexture.Reset();
    FGroundLight.reset();
    FPanels.reset();
    FVBO.reset();
    FInstances.reset();
    FProgram.reset();
    FPerPixel.reset();
    FGroundTop.reset();
    FReference.reset();
    FreeOGL();
    Window.reset();
}

void TTolvern06::StartPanels() { FPanels = std::make_unique<TTolvernPanels>(); }

void TTolvern06::Start() {
    FSim.StartRun();
    CreateOGL(0.1, 4000.0, 45.0);
    OpenDemoWindow();
    StartCamera();
    LoadResources();
    SeedRandom(FSeed ? *FSeed : ClockSeed());
    SetupLights();
    // The camera moves by the demo's own key state, fed by the inputs it
    // applies (the recording's in a replay): the window keeps no other.
    Window->Keys = nullptr;
    if (FReplay)
        InstallReplayHandlers();
    else
        InstallHandlers();
    OGL->SetVSync(true);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClearColor(0, 0, 0, 0);
    // The first frame's time starts here, not at start-up.
    Timer->Update();
}

// The full-screen popup, or a framed window in the middle of the screen.
void TTolvern06::OpenDemoWindow() {
    const std::int32_t ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    const std::int32_t ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (!FWindowed) {
        OpenWindow(" Tolvern 06", 0, 0, ScreenWidth, ScreenHeight, UsualPixelFormat());
        return;
    }
    const auto [Width, Height] = *FWindowed;
    OpenWindow(" Tolvern 06", std::max(0, (ScreenWidth - Width) / 2),
               std::max(0, (ScreenHeight - Height) / 2), Width, Height, UsualPixelFormat(),
               TKx_Window::FramedStyle);
}

void StartCamera() {
    Camera->Speed = 10.0f;
    Camera->SetPosition({0, 50, 100});
    Camera->SetPitch(15.0f);
}

// The lighting programs, the two textures, the ground's light maps and the cube's vertex and index buffers.
void TTolvern06::LoadResources() {
    LoadLightingProgram(FFolder + "/shaders/lighting.vglsl");
    const std::string LightSum = FFolder + "/shaders/lightsum.glsl";
    FPerPixel = PerPixelProgram(LightSum);
    FGroundTop = GroundTopProgram();
    FBoxTexture = TOGL_Texture(LoadTexture(FFolder + "/textures/white.png"));
    FGroundTexture = TOGL_Texture(LoadTexture(FFolder + "/textures/crate0_diffuse.png"));
    FGroundLight = std::make_unique<TGroundLight>(FGroundTexture.Name(), LightSum);
    FVBO = CreateVBO(CubeAttribs, sizeof(CubeVertices), CubeVertices.data(), GL_STATIC_DRAW);
    const auto Indices = CubeIndices();
    FVBO->SetIndices(Indices.data(), CubeVertexCount);
    if (TOGL_Instances::Supported()) FInstances = std::make_unique<TOGL_Instances>(BoxCount);
    FBoxModels.resize(BoxCount);
    FDrawn.resize(BoxCount);
}

void TTolvern06::LoadLightingProgram(const std::string& Path) { FProgram = LitProgramFromFile(Path); }

void TTolvern06::ShadeEverythingWith(const std::string& Path) {
    FReference = Path.empty() ? nullptr : LitProgramFromFile(Path);
}

// Commands on key release; the mouse works the panels and, with the right
// button held, turns the camera.
void TTolvern06::InstallHandlers() {
    Window->OnKeyDown = [this](std::uint16_t Key) { TakeInput({TInputKind::KeyDown, Key}); };
    Window->OnKeyUp = [this](std::uint16_t Key) { TakeInput({TInputKind::KeyUp, Key}); };
    Window->OnLook = [this](float Yaw, float Pitch) { TakeInput({TInputKind::Turn, 0, Yaw, Pitch}); };
    Window->OnMouseDown = [this](TMouseButton Button, TShiftState, std::int32_t X, std::int32_t Y) {
        OnMouseButton(Button, true, X, Y);
    };
    Window->OnMouseUp = [this](TMouseButton Button, TShiftState, std::int32_t X, std::int32_t Y) {
        OnMouseButton(Button, false, X, Y);
    };
    Window->OnMouseMove = [this](TShiftState, std::int32_t X, std::int32_t Y) { OnMouseMove(X, Y); };
    HideCursor();
}

// The recording plays; the user's keys and mouse do nothing but end it.
void TTolvern06::InstallReplayHandlers() {
    Window->OnKeyUp = [](std::uint16_t Key) {
        if (Key == VK_ESCAPE) Window->Stop();
    };
    HideCursor();
}

void TTolvern06::HideCursor() {
    Window->SetMouseLook(false);
    ShowCursor(FALSE);
    FCursorShown = false;
}

void TTolvern06::Frame() {
    if (FReplay)
        ReplayFrame();
    else
        LiveFrame();
}

// A held box follows the cursor, also when the camera moves under it.
void TTolvern06::LiveFrame() {
    if (FSim.HeldSlot() >= 0) TakeInput({TInputKind::Drag, 0, 0, 0, RayAt(FCursorX, FCursorY)});
    if (FRecorder) FRecorder->Frame();
    RunFrame();
}

void TTolvern06::ReplayFrame() {
    if (FReplay->NextFrame([this](const TInputEvent& Event) { ApplyInput(Event); }))
        RunFrame();
    else
        Window->Stop();
}

// The simulation's frame drawn between its parts: the step runs while the
// renderer still works on the drawing, and the swap after it shows the frame.
void TTolvern06::RunFrame() {
    FSim.BeginFrame(*Timer);
    TFrameStopwatch Watch;
    DrawScene();
    Watch.LapDrawing();
    FSim.StepPhysics(Timer->DeltaTime());
    Watch.LapPhysics();
    OGL->EndFrame();
    Watch.LapDrawing();
    FSim.EndFrame(Watch);
}

// Left picks a box (unless over a panel) and lets it go; right turns the camera while held.
void TTolvern06::OnMouseButton(int Button, bool Down, std::int32_t X, std::int32_t Y) {
    const int Mask = 1 << Button;
    FButtonsHeld = Down ? FButtonsHeld | Mask : FButtonsHeld & ~Mask;
    OnMouseMove(X, Y);
    if (FPanels) FPanels->Gui.MouseButton(Button, Down);
    if (Button == mbRight) Window->SetMouseLook(Down);
    if (Button != mbLeft) return;
    if (!Down)
        TakeInput({TInputKind::Release});
    else if (!(FPanels && FPanels->Gui.WantsMouse()))
        TakeInput({TInputKind::Pick, 0, 0, 0, RayAt(X, Y)});
}

void TTolvern06::OnMouseMove(std::int32_t X, std::int32_t Y) {
    FCursorX = X;
    FCursorY = Y;
    if (FPanels) FPanels->Gui.MouseMove(X, Y);
}

TRay TTolvern06::RayAt(std::int32_t X, std::int32_t Y) const {
    return CursorRay(OGL->ViewMatrix, OGL->ProjMatrix, float(X), float(Y), float(OGL->Width),
                     float(OGL->Height));
}

namespace {

// The display count can stand anywhere (others may have shown or hidden the
// cursor), so it is moved until the cursor is as wanted.
void ShowCursorAsWanted(bool Shown) {
    if (Shown)
        while (ShowCursor(TRUE) < 0) continue;
    else
        while (ShowCursor(FALSE) >= 0) continue;
}

}  // namespace

void TTolvern06::DrawPanels() {
    const bool WantCursor = FShown.Help || FShown.Status || FButtonsHeld != 0;
    if (WantCursor != FCursorShown) {
        ShowCursorAsWanted(WantCursor);
        FCursorShown = WantCursor;
    }
    if (FPanels)
        FPanels->Draw(FSim, FShown, float(Timer->DeltaTime()), std::uint32_t(OGL->Width),
                      std::uint32_t(OGL->Height));
}
