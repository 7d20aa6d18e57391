#pragma once
// The demo: the simulation drawn lit by the light set, steered by keys.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/Kx_Input.h"
#include "render/Kx_OpenGL.h"
#include "scenario/Tolvern_FrameSaver.h"
#include "scenario/Tolvern_GroundLight.h"
#include "scenario/Tolvern_LitProgram.h"
#include "scenario/Tolvern_Panels.h"
#include "scenario/Tolvern_Texture.h"
#include "scenario/simulation/Tolvern_Cycle.h"
#include "scenario/simulation/Tolvern_Recording.h"
#include "scenario/simulation/Tolvern_Settings.h"

// The unit cube: 36 vertices of position, texture coordinates and normal,
// counter-clockwise seen from outside; faces back, front, left, right, bottom, top.
constexpr int CubeVertexCount = 36;
constexpr TVertexAttribs CubeAttribs =
    AttribSet({TVertexAttrib::Vertex, TVertexAttrib::Tex1, TVertexAttrib::Normal});
extern const std::array<float, CubeVertexCount * 8> CubeVertices;
// The same triangles indexed, every index naming the first vertex equal to
// its own: each box then shades its 24 distinct vertices once.
std::array<std::uint16_t, CubeVertexCount> CubeIndices();
// The top face's six vertices come last.
constexpr int CubeTopFaceFirst = 30;

// Boxes whose centre is within this many half-diagonals of a light are lit
// per pixel: nearer, a highlight can fall between the corners and be lost.
constexpr float NearLightReach = 4.0f;

// The program holds one, starts it, and calls Frame once a frame until the
// window's loop stops.
class TTolvern06 {
public:
    // Start loads the shaders and textures from Folder.
    explicit TTolvern06(const std::string& Folder = ExecutableFolder());
    // Releases the GL objects and the context, then the window.
    ~TTolvern06();
    TTolvern06(const TTolvern06&) = delete;
    TTolvern06& operator=(const TTolvern06&) = delete;

    // Start opens a normal window of this client size instead of the full-screen one.
    void SetWindowed(std::int32_t Width, std::int32_t Height) { FWindowed = {Width, Height}; }
    // Start seeds the lights' colours with Seed instead of the clock.
    void SetSeed(std::uint32_t Seed) { FSeed = Seed; }
    // Every input and frame is also written to Recorder (which outlives the run).
    void RecordTo(TRecordingWriter* Recorder) { FRecorder = Recorder; }
    // The frames and inputs come from Cursor's recording instead of the user,
    // who can only end the run (Escape or closing the window).
    void ReplayFrom(TReplayCursor* Cursor) { FReplay = Cursor; }
    // Every Every-th frame as a PNG file in Folder.
    void SaveFramesTo(const std::string& Folder, long Every) { FFrameSaver.emplace(Folder, Every); }
    // Everything before the first frame: world, context, window, resources,
    // first formation, lights and handlers. No panels, not even the hint.
    void Start();
    // One frame: the user's or the recording's input, the simulation's frame
    // drawn and shown. At a replay's end it stops the window's loop instead.
    void Frame();
    // The simulation drawn; its settings are the run's.
    TTolvernSim& Simulation() { return FSim; }
    const TTolvernSim& Simulation() const { return FSim; }
    // The on-screen panels and the start-up hint, drawn over every frame from now on.
    void StartPanels();
    const TPanelsShown& PanelsShown() const { return FShown; }
    // The panels, once started.
    const TTolvernPanels* Panels() const { return FPanels.get(); }
    // The panels' status lines last drawn; only while the panels are started.
    const TStatusText* StatusText() const { return FPanels ? &FPanels->Text : nullptr; }
    // One frame: every box and the ground, one pass per light batch, handed
    // to the renderer but not yet shown (OnPresent shows it).
    void DrawScene();
    // A released key's command.
    void OnKey(std::uint16_t Key);
    // The input's effect on the view, then on the simulation.
    void ApplyInput(const TInputEvent& Event);
    // Live input: recorded when recording, then applied.
    void TakeInput(const TInputEvent& Event);
    // Makes the shader pair at Path (with or without extension) the one
    // that lights boxes at their corners; the context must be current.
    void LoadLightingProgram(const std::string& Path);
    // Every surface drawn by the shader pair at Path, for pictures compared
    // with another way of lighting; an empty Path brings the usual programs back.
    void ShadeEverythingWith(const std::string& Path);
    // Whether the box in Slot is near enough to one of Count lights (15 floats
    // each) to be lit per pixel.
    bool NearALight(int Slot, const float* Lights, int Count) const;

    // Sixteen lights on a 4 x 4 grid above the boxes, in new random colours.
    void SetupLights();
    // Seeds the colours' random generator from the clock.
    void SeedRandom();
    // The same colours every time, for pictures that must repeat.
    void SeedRandom(std::uint32_t Seed) { FRandom.seed(Seed); }

    // The boxes drawn as lines (Q).
    void SetWireframe(bool On) { FWireframe = On; }
    bool Wireframe() const { return FWireframe; }

    // What Start loaded: the cube's buffers, the two textures, the ground's light maps.
    const TOGL_VBO& CubeBuffer() const { return *FVBO; }
    GLuint BoxTexture() const { return FBoxTexture.Name(); }
    GLuint GroundTexture() const { return FGroundTexture.Name(); }
    TGroundLight& GroundLight() const { return *FGroundLight; }
    // Whether the boxes lit at their corners take one draw a pass; DrawOneByOne
    // draws each on its own from now on, as where the context has no instances.
    bool DrawsInstances() const { return FInstances != nullptr; }
    void DrawOneByOne() { FInstances.reset(); }

private:
    std::unique_ptr<TOGL_VBO> FVBO;
    // Set where the context draws instances: then the boxes lit at their
    // corners take one draw a pass instead of one each.
    std::unique_ptr<TOGL_Instances> FInstances;
    TOGL_Texture FBoxTexture;
    TOGL_Texture FGroundTexture;
    std::unique_ptr<TGroundLight> FGroundLight;
    // The runtime folder: shaders/ and textures/.
    std::string FFolder;
    TTolvernSim FSim;
    std::optional<std::array<std::int32_t, 2>> FWindowed;
    std::optional<std::uint32_t> FSeed;
    TRecordingWriter* FRecorder = nullptr;
    TReplayCursor* FReplay = nullptr;
    std::optional<TFrameSaver> FFrameSaver;
    // The keys the camera moves by: the user's, or the recording's in a replay.
    TKx_Input FKeys;
    bool FWireframe = false;
    std::mt19937 FRandom;

    TPanelsShown FShown;
    std::unique_ptr<TTolvernPanels> FPanels;
    int FButtonsHeld = 0;
    bool FCursorShown = false;
    std::int32_t FCursorX = 0;
    std::int32_t FCursorY = 0;

    void OpenDemoWindow();
    void LoadResources();
    void InstallHandlers();
    void InstallReplayHandlers();
    void HideCursor();
    void LiveFrame();
    void ReplayFrame();
    void RunFrame();
    void OnViewKey(std::uint16_t Key);
    void OnMouseButton(int Button, bool Down, std::int32_t X, std::int32_t Y);
    void OnMouseMove(std::int32_t X, std::int32_t Y);
    // The panels over the finished picture, and the cursor shown while they are open or a button is held.
    void DrawPanels();
    // The cursor's ray in the last drawn view.
    TRay RayAt(std::int32_t X, std::int32_t Y) const;
    // Which program lights which surfaces.
    struct TShading {
        TLitProgram& Boxes;
        TLitProgram& NearBoxes;
        TLitProgram& GroundTop;
    };
    TShading Shading() const;
    void BeginPass(int32_t Pass);
    void FindBoxesNearLights(const float* Lights, int Count);
    // Each box's model matrix: its body matrix, stretched to its shape.
    void FindBoxModels();
    void DrawBoxes(const TLitProgram& Program, bool Near, const float* Lights, int Count);
    void DrawGround(const TShading& Shading, const TMatrix4& Model);
    float RandomChannel();

    std::unique_ptr<TLitProgram> FProgram;  // boxes lit at their corners
    std::unique_ptr<TLitProgram> FPerPixel;
    std::unique_ptr<TLitProgram> FGroundTop;
    std::unique_ptr<TLitProgram> FReference;  // set: it draws everything
    std::array<bool, BoxCount> FNear{};       // by slot, for the current pass
    std::vector<TMatrix4> FBoxModels;         // by slot, for the current frame
    std::vector<TMatrix4> FDrawn;             // the models one DrawBoxes draws
};

// The ground slab's model matrix: the unit cube scaled, then moved.
TMatrix4 GroundModelMatrix();

// The scale that stretches the unit cube to the box in Slot of formation Mode:
// 10 x 1 x 1 for a beam, 2 x 1 x 1 for a long box, none for a small one.
TVector3 BoxScale(std::int32_t Mode, int Slot);

// A seed for the lights' colours from the clock.
std::uint32_t ClockSeed();

// The camera where the demo starts: above and behind the formations, looking down at them.
void StartCamera();
