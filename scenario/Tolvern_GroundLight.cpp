#include "scenario/Tolvern_GroundLight.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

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

// What the helpers' fragments share: the light sum of the lighting shader
// follows this (LightSumSource).
const char* const LightSumFS = R"(#version 130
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

std::unique_ptr<TGLSL_Program> HelperProgram(const char* VS, const char* FS) {
    auto Program = std::make_unique<TGLSL_Program>();
    Program->LoadFromStrings(std::string(TopFaceVS) + VS, std::string(LightSumFS) + LightSumSource + FS);
    return Program;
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

// Copies the light sums of From into the 8-bit To as fractions of the
// largest one, which it returns: 8-bit textures filter several times
// faster in a software renderer than floating-point ones, and steps of
// 1/255 of the brightest light are finer than the eye can tell.
float StoreScaled(const TOGL_RenderTarget& From, const TOGL_RenderTarget& To) {
    const std::size_t Texels = std::size_t(From.Width()) * std::size_t(From.Height());
    std::vector<float> Sums(4 * Texels);
    glBindTexture(GL_TEXTURE_2D, From.Texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, Sums.data());
    float Largest = 0;
    for (std::size_t I = 0; I < Sums.size(); ++I)
        if (I % 4 != 3) Largest = std::max(Largest, Sums[I]);
    std::vector<std::uint8_t> Fractions(Sums.size());
    for (std::size_t I = 0; I < Sums.size(); ++I)
        Fractions[I] =
            Largest > 0 ? std::uint8_t(std::lround(std::clamp(Sums[I] / Largest, 0.0f, 1.0f) * 255)) : 0;
    glBindTexture(GL_TEXTURE_2D, To.Texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, To.Width(), To.Height(), GL_RGBA, GL_UNSIGNED_BYTE,
                    Fractions.data());
    return Largest;
}

}  // namespace

TGroundLight::TLightUniforms::TLightUniforms(const TGLSL_Program& Program)
    : LightData(Program.UniformLocation("lightdata")), NumLights(Program.UniformLocation("numLights")) {}

void TGroundLight::TLightUniforms::Upload(const float* Lights, int Count) const {
    glUniform3fv(LightData, 5 * Count, Lights);
    glUniform1i(NumLights, Count);
}

TGroundLight::TGroundLight()
    : FMapProgram(HelperProgram(MapVS, MapFS)),
      FSpecularProgram(HelperProgram(SpecularVS, SpecularFS)),
      FMapLights(*FMapProgram),
      FSpecularLights(*FSpecularProgram),
      FWindowToBufferLocation(FSpecularProgram->UniformLocation("windowToBuffer")) {}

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

void TGroundLight::UpdateLightMap(TLightMap& Map, const float* Lights, int Count, const TMatrix4& Model) {
    Map.Source.assign(Lights, Lights + std::size_t(LightBlockFloats) * std::size_t(Count));
    Map.Source.insert(Map.Source.end(), Model.begin(), Model.end());
    if (!FSums)
        FSums = std::make_unique<TOGL_RenderTarget>(GroundLightMapSize, GroundLightMapSize, GL_RGBA16F);
    FSums->BindForDrawing();
    FMapProgram->Use();
    FMapProgram->SetModelMatrix(Model);
    FMapLights.Upload(Lights, Count);
    DrawTopFace();
    if (!Map.Target)
        Map.Target = std::make_unique<TOGL_RenderTarget>(GroundLightMapSize, GroundLightMapSize, GL_RGBA8);
    Map.Scale = StoreScaled(*FSums, *Map.Target);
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
    FSpecularProgram->Use();
    FSpecularProgram->SetMatrices(Model, View, Proj);
    const std::array<float, 2> Scale = SpecularScale();
    glUniform2f(FWindowToBufferLocation, float(WindowWidth) * Scale[0], float(WindowHeight) * Scale[1]);
    FSpecularLights.Upload(Lights, Count);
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
