#pragma once
// The demo: the simulation drawn lit by the light set, steered by keys.
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "render/Kx_OpenGL.h"
#include "scenario/Tolvern_GroundLight.h"
#include "scenario/Tolvern_Texture.h"
#include "scenario/simulation/Tolvern_Cycle.h"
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

// Where the lighting shader takes a surface's light from ("shading").
enum class TShading : GLint { PerVertex = 0, GroundMaps = 1 };

class TTolvern06 : public TTolvernSim {
public:
    // Reads Folder's test.ini; Start loads the shaders and textures from there too.
    explicit TTolvern06(const std::string& Folder = ExecutableFolder());
    // Releases the GL objects and the context, then the window.
    ~TTolvern06();
    TTolvern06(const TTolvern06&) = delete;
    TTolvern06& operator=(const TTolvern06&) = delete;

    // Brings the demo up and runs the main loop until it ends.
    void Run();
    // Everything before the main loop: world, context, window, resources,
    // first formation, lights and handlers.
    void Start();
    // One frame: every box and the ground, one pass per light batch.
    void DrawScene();
    // A released key's command.
    void OnKey(std::uint16_t Key);
    // Makes the shader pair at Path (with or without extension) the one
    // that draws the scene; the context must be current.
    void LoadLightingProgram(const std::string& Path);

    // Sixteen lights on a 4 x 4 grid above the boxes, in new random colours.
    void SetupLights();
    // Seeds the colours' random generator from the clock.
    void SeedRandom();
    // The same colours every time, for pictures that must repeat.
    void SeedRandom(std::uint32_t Seed) { FRandom.seed(Seed); }

    // The boxes drawn as lines (Q).
    void SetWireframe(bool On) { FWireframe = On; }
    bool Wireframe() const { return FWireframe; }

    std::unique_ptr<TGLSL_Program> FProgram;
    std::unique_ptr<TOGL_VBO> FVBO;
    TOGL_Texture FBoxTexture;
    TOGL_Texture FGroundTexture;
    std::unique_ptr<TGroundLight> FGroundLight;
    // Uniform locations in the lighting program; -1 while it lacks them.
    GLint LightDataLocation = -1;
    GLint NumLightsLocation = -1;
    GLint MaterialDiffuseLocation = -1;

private:
    // The runtime folder: test.ini, shaders/ and textures/.
    std::string FFolder;
    bool FWireframe = false;
    std::mt19937 FRandom;

    void LoadResources();
    void InstallHandlers();
    void BeginPass(int32_t Pass);
    void DrawBoxes();
    void DrawGround(const TMatrix4& Model);
    void SetShading(TShading Shading);
    float RandomChannel();

    GLint FShadingLocation = -1;
    GLint FSpecularScaleLocation = -1;
    GLint FLightScaleLocation = -1;
};

// The ground slab's model matrix: the unit cube scaled, then moved.
TMatrix4 GroundModelMatrix();

// The scale that stretches the unit cube to the box in Slot of formation Mode:
// 10 x 1 x 1 for a beam, 2 x 1 x 1 for a long box, none for a small one.
TVector3 BoxScale(std::int32_t Mode, int Slot);

// The camera where the demo starts: above and behind the formations, looking down at them.
void StartCamera();
