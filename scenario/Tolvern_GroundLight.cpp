#include "scenario/Tolvern_GroundLight.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "scenario/Tolvern_LitProgram.h"
#include "scene/Kx_Lighting.h"

namespace {

// Both helpers draw the top face of the unit cube under ModelMatrix as one
// strip of four corners, made from the vertex number alone.
const char* const TopFaceVS = R"(#version 130
uniform mat4 ModelMatrix;
out vec3 worldPosition;
out vec3 worldNormal;

vec2 Corner()
{
    return vec2(gl_VertexID & 1, gl_VertexID >> 1);
}

vec4 TopFace(vec2 corner)
{
    vec4 world = ModelMatrix * vec4(corner.x - 0.5, 0.5, corner.y - 0.5, 1.0);
    worldPosition = world.xyz;
    // The up normal under the inverse transpose, up to a positive factor.
    mat3 m = mat3(ModelMatrix);
    worldNormal = cross(m[2], m[0]);
    return world;
}
)";

// Over the whole light map: texel (s, t) is the face's point (s - 0.5, t - 0.5).
const char* const MapVS = R"(
void main()
{
    vec2 corner = Corner();
    TopFace(corner);
    gl_Position = vec4(2.0 * corner - 1.0, 0.0, 1.0);
}
)";

// As the window sees it, shrunk so that the window's pixel p lands on the
// highlight buffer's point p / divisor.
const char* const SpecularVS = R"(
uniform mat4 ViewMatrix;
uniform mat4 ProjMatrix;
uniform vec2 windowToBuffer;

void main()
{
    vec4 clip = ProjMatrix * ViewMatrix * TopFace(Corner());
    clip.xy = (clip.xy + clip.w) * windowToBuffer - clip.w;
    gl_Position = clip;
}
)";

// What the helpers' light sums take, after the light sum itself.
const char* const LightSumFS = R"(
uniform mat4 ViewMatrix;
in vec3 worldPosition;
in vec3 worldNormal;
out vec4 light;
)";

const char* const MapFS = R"(
void main()
{
    vec3 diffuseSum, specularSum;
    SumLights(worldPosition, normalize(worldNormal), vec3(0.0, 1.0, 0.0), diffuseSum, specularSum);
    light = vec4(diffuseSum, 1.0);
}
)";

const char* const SpecularFS = R"(
void main()
{
    vec3 diffuseSum, specularSum;
    SumLights(worldPosition, normalize(worldNormal), normalize(EyePosition(ViewMatrix) - worldPosition),
              diffuseSum, specularSum);
    light = vec4(specularSum, 1.0);
}
)";

// Over a whole level of the lit texture, which has the light map's layout;
// the ground's texture runs the other way along t, as the cube's
// coordinates give it.
const char* const LitVS = R"(
out vec2 st;

void main()
{
    st = Corner();
    gl_Position = vec4(2.0 * st - 1.0, 0.0, 1.0);
}
)";

// Each level is the texture's matching level times the light at the texel's
// centre, as a pixel lit per pixel would show them: averaging the product
// instead would spread the lights' pools over the far ground.
const char* const LitFS = R"(#version 130
uniform sampler2D surface;
uniform float surfaceLod;
uniform sampler2D sums;
uniform float inverseLargest;
in vec2 st;
out vec4 lit;

void main()
{
    vec3 albedo = textureLod(surface, vec2(st.x, 1.0 - st.y), surfaceLod).rgb;
    lit = vec4(albedo * texture(sums, st).rgb * inverseLargest, 1.0);
}
)";

std::unique_ptr<TGLSL_Program> HelperProgram(const char* VS, const char* FS,
                                             const std::string& LightSumFile) {
    return BuiltInProgram(std::string(TopFaceVS) + VS, std::string(LightSumFS) + FS, LightSumFile);
}

void DrawTopFace() { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }

GLsizei Divided(GLint Size) {
    return std::max<GLsizei>(1, (Size + GroundSpecularDivisor - 1) / GroundSpecularDivisor);
}

// The state a helper pass needs, set for its lifetime; what it replaced comes back after.
class THelperPassState {
public:
    THelperPassState() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &FFramebuffer);
        glGetIntegerv(GL_VIEWPORT, FViewport);
        glGetIntegerv(GL_POLYGON_MODE, FPolygonMode);
        FBlend = glIsEnabled(GL_BLEND);
        FDepthTest = glIsEnabled(GL_DEPTH_TEST);
        FCullFace = glIsEnabled(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    ~THelperPassState() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(FFramebuffer));
        glViewport(FViewport[0], FViewport[1], FViewport[2], FViewport[3]);
        glPolygonMode(GL_FRONT_AND_BACK, GLenum(FPolygonMode[0]));
        Restore(GL_BLEND, FBlend);
        Restore(GL_DEPTH_TEST, FDepthTest);
        Restore(GL_CULL_FACE, FCullFace);
    }
    THelperPassState(const THelperPassState&) = delete;
    THelperPassState& operator=(const THelperPassState&) = delete;

private:
    static void Restore(GLenum Capability, GLboolean Enabled) {
        if (Enabled)
            glEnable(Capability);
        else
            glDisable(Capability);
    }

    GLint FFramebuffer = 0;
    GLint FViewport[4] = {};
    GLint FPolygonMode[2] = {};
    GLboolean FBlend, FDepthTest, FCullFace;
};

// The largest light sum: the lit texture holds fractions of it, as 8-bit
// textures filter several times faster in a software renderer than
// floating-point ones, and steps of 1/255 of the brightest light are finer
// than the eye can tell.
float LargestSum(const TOGL_RenderTarget& Sums) {
    std::vector<float> Texels(4 * std::size_t(Sums.Width()) * std::size_t(Sums.Height()));
    glBindTexture(GL_TEXTURE_2D, Sums.Texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, Texels.data());
    float Largest = 0;
    for (std::size_t I = 0; I < Texels.size(); ++I)
        if (I % 4 != 3) Largest = std::max(Largest, Texels[I]);
    return Largest;
}

}  // namespace

TGroundLight::TGroundLight(GLuint Surface, const std::string& LightSumFile)
    : FSurface(Surface),
      FMapProgram(HelperProgram(MapVS, MapFS, LightSumFile)),
      FSpecularProgram(HelperProgram(SpecularVS, SpecularFS, LightSumFile)),
      FLitProgram(std::make_unique<TGLSL_Program>()),
      FWindowToBufferLocation(FSpecularProgram.UniformLocation("windowToBuffer")) {
    FLitProgram->LoadFromStrings(std::string(TopFaceVS) + LitVS, LitFS);
    FLitProgram->Use();
    glUniform1i(FLitProgram->UniformLocation("surface"), 0);
    glUniform1i(FLitProgram->UniformLocation("sums"), 1);
    FInverseLargestLocation = FLitProgram->UniformLocation("inverseLargest");
    FSurfaceLodLocation = FLitProgram->UniformLocation("surfaceLod");
}

// The lit texture's level 0 has GroundLightMapSize texels a side; the ground's
// texture's level matching a lit level is this many levels further on.
float TGroundLight::SurfaceLodOffset() const {
    GLint Width = 0;
    glBindTexture(GL_TEXTURE_2D, FSurface);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &Width);
    return std::log2(float(std::max(Width, 1)) / float(GroundLightMapSize));
}

void TGroundLight::Prepare(int Batch, const float* Lights, int Count, const TMatrix4& Model,
                           const TMatrix4& View, const TMatrix4& Proj, GLint Width, GLint Height) {
    if (FMaps.size() <= std::size_t(Batch)) FMaps.resize(std::size_t(Batch) + 1);
    TLightMap& Map = FMaps[std::size_t(Batch)];
    const THelperPassState State;
    if (!Map.Target || !Map.DrawnFrom(Lights, Count, Model)) UpdateLightMap(Map, Lights, Count, Model);
    DrawSpecular(Lights, Count, Model, View, Proj, Width, Height);
    FCurrent = &Map;
}

bool TGroundLight::TLightMap::DrawnFrom(const float* Lights, int Count, const TMatrix4& Model) const {
    const std::size_t LightFloats = std::size_t(LightBlockFloats) * std::size_t(Count);
    return Source.size() == LightFloats + Model.size() &&
           std::equal(Lights, Lights + LightFloats, Source.begin()) &&
           std::equal(Model.begin(), Model.end(), Source.begin() + std::ptrdiff_t(LightFloats));
}

// The light sums over the face, then the ground's texture times them into
// every level of the batch's lit texture.
void TGroundLight::UpdateLightMap(TLightMap& Map, const float* Lights, int Count, const TMatrix4& Model) {
    Map.Source.assign(Lights, Lights + std::size_t(LightBlockFloats) * std::size_t(Count));
    Map.Source.insert(Map.Source.end(), Model.begin(), Model.end());
    if (!FSums)
        FSums = std::make_unique<TOGL_RenderTarget>(GroundLightMapSize, GroundLightMapSize, GL_RGBA16F);
    FSums->BindForDrawing();
    FMapProgram.Program().Use();
    FMapProgram.Program().SetModelMatrix(Model);
    FMapProgram.UploadLights(Lights, Count);
    DrawTopFace();
    Map.Scale = LargestSum(*FSums);

    if (!Map.Target) {
        Map.Target = std::make_unique<TOGL_RenderTarget>(GroundLightMapSize, GroundLightMapSize, GL_RGBA8);
        Map.Target->AddMipmaps(GroundLitLevels);
    }
    FLitProgram->Use();
    glUniform1f(FInverseLargestLocation, Map.Scale > 0 ? 1 / Map.Scale : 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, FSums->Texture());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, FSurface);
    for (GLint Level = 0; Level < Map.Target->LevelCount(); ++Level) {
        Map.Target->BindForDrawing(Level);
        glUniform1f(FSurfaceLodLocation, float(Level) + SurfaceLodOffset());
        DrawTopFace();
    }
}

void TGroundLight::DrawSpecular(const float* Lights, int Count, const TMatrix4& Model, const TMatrix4& View,
                                const TMatrix4& Proj, GLint Width, GLint Height) {
    const GLint WindowWidth = std::max(Width, 1), WindowHeight = std::max(Height, 1);
    const GLsizei BufferWidth = Divided(WindowWidth), BufferHeight = Divided(WindowHeight);
    if (!FSpecular || FSpecular->Width() != BufferWidth || FSpecular->Height() != BufferHeight)
        FSpecular = std::make_unique<TOGL_RenderTarget>(BufferWidth, BufferHeight, GL_RGBA8);
    FSpecular->BindForDrawing();
    const GLfloat Black[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, Black);
    FSpecularProgram.Program().Use();
    FSpecularProgram.Program().SetMatrices(Model, View, Proj);
    const std::array<float, 2> Scale = SpecularScale();
    glUniform2f(FWindowToBufferLocation, float(WindowWidth) * Scale[0], float(WindowHeight) * Scale[1]);
    FSpecularProgram.UploadLights(Lights, Count);
    DrawTopFace();
}

float TGroundLight::LightScale() const { return FCurrent ? FCurrent->Scale : 0; }

void TGroundLight::Bind() const {
    glActiveTexture(GL_TEXTURE0 + LightUnit);
    glBindTexture(GL_TEXTURE_2D, FCurrent && FCurrent->Target ? FCurrent->Target->Texture() : 0);
    glActiveTexture(GL_TEXTURE0 + SpecularUnit);
    glBindTexture(GL_TEXTURE_2D, FSpecular ? FSpecular->Texture() : 0);
    glActiveTexture(GL_TEXTURE0);
}

std::array<float, 2> TGroundLight::SpecularScale() const {
    if (!FSpecular) return {0, 0};
    return {1.0f / float(GroundSpecularDivisor * FSpecular->Width()),
            1.0f / float(GroundSpecularDivisor * FSpecular->Height())};
}
