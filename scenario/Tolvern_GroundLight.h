#pragma once
// The ground's light, made cheap for software renderers: the part that does
// not depend on the eye (ambient and diffuse of every light) is summed over
// the ground's top face whenever the lights change and multiplied into the
// ground's texture, and the highlights are drawn every frame at a fraction of
// the window's size. The ground's fragments then only look both up instead of
// summing every light. Both are 8-bit textures: the lit texture holds
// fractions of the brightest light sum, the highlights are clipped at 1 as
// the final colour would be.
#include <array>
#include <memory>
#include <vector>

#include "render/Kx_OpenGL.h"
#include "scenario/Tolvern_LitProgram.h"

// Texels along each side of a light map; bilinear filtering of it matches
// the per-fragment sum even close up.
constexpr GLsizei GroundLightMapSize = 512;
// Levels of the lit texture, down to 32 texels a side: a coarser texel
// would spread a light's pool over more ground than a pixel lit per pixel
// shows it on, so the farthest ground samples the last level kept.
constexpr GLint GroundLitLevels = 5;
// The highlight buffer is this many times smaller than the window each way.
constexpr GLsizei GroundSpecularDivisor = 8;

class TGroundLight {
public:
    // Builds the helper programs; the context must be current. Surface is the
    // texture of the ground's top face, 0..1 over it; it must outlive this.
    // The helpers sum the lights with LightSumFile, the file the lighting
    // shader includes, so that they light the ground as it lights the boxes.
    TGroundLight(GLuint Surface, const std::string& LightSumFile);
    TGroundLight(const TGroundLight&) = delete;
    TGroundLight& operator=(const TGroundLight&) = delete;

    // Before a pass draws the ground: brings the lit texture of Batch up to
    // date with its Count lights (15 floats each) and draws the highlights of
    // the ground's top face under Model as seen through View and Proj. Leaves
    // the framebuffer, viewport and drawing state as they were; the caller's
    // program must be made current again.
    void Prepare(int Batch, const float* Lights, int Count, const TMatrix4& Model, const TMatrix4& View,
                 const TMatrix4& Proj, GLint Width, GLint Height);
    // The lit texture and the highlights of the last Prepare on texture units
    // LightUnit and SpecularUnit; unit 0 is active again afterwards.
    void Bind() const;
    // What the lit texture's values are fractions of.
    float LightScale() const;
    // Multiplies a window pixel position into the highlight buffer's coordinates.
    std::array<float, 2> SpecularScale() const;

    static constexpr GLint LightUnit = 1;
    static constexpr GLint SpecularUnit = 2;

private:
    // A batch's lit texture with the light data and ground matrix it was drawn from.
    struct TLightMap {
        bool DrawnFrom(const float* Lights, int Count, const TMatrix4& Model) const;

        std::vector<float> Source;
        std::unique_ptr<TOGL_RenderTarget> Target;
        float Scale = 0;
    };

    float SurfaceLodOffset() const;
    void UpdateLightMap(TLightMap& Map, const float* Lights, int Count, const TMatrix4& Model);
    void DrawSpecular(const float* Lights, int Count, const TMatrix4& Model, const TMatrix4& View,
                      const TMatrix4& Proj, GLint Width, GLint Height);

    GLuint FSurface;
    TLitProgram FMapProgram;
    TLitProgram FSpecularProgram;
    std::unique_ptr<TGLSL_Program> FLitProgram;
    GLint FWindowToBufferLocation;
    GLint FInverseLargestLocation = -1;
    GLint FSurfaceLodLocation = -1;
    std::vector<TLightMap> FMaps;              // by batch
    std::unique_ptr<TOGL_RenderTarget> FSums;  // where a light map is summed before it is scaled
    std::unique_ptr<TOGL_RenderTarget> FSpecular;
    const TLightMap* FCurrent = nullptr;
};
