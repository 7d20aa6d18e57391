/*
 * Wraps a shader program for drawing lit geometry and builds the kinds in use: one loaded from a
 * file, one that sums the lights in each pixel, and one that looks the ground's light up in two
 * textures. The constructor finds the light uniforms and the instance input once. A draw then
 * starts with Use, goes on to UploadLights if the program sums lights, and ends with DrawUnder.
 * Use has to come first, because OpenGL sets uniforms on whichever program is current.
 */
#include "scenario/Tolvern_LitProgram.h"

#include "platform/win32/Win32_File.h"
#include "render/Kx_Shader.h"
#include "scenario/Tolvern_GroundLight.h"

namespace {

// The cube buffer's inputs, in its order: position, texture coordinates, normal.
const char* const PerPixelVS = R"(#version 130
in vec3 position;
in vec2 texcoord;
in vec3 normal;
uniform mat4 ModelMatrix;
uniform mat4 ViewMatrix;
uniform mat4 ProjMatrix;
out vec3 worldPosition;
out vec3 worldNormal;
out vec2 uv;

void main()
{
    vec4 world = ModelMatrix * vec4(position, 1.0);
    // The cofactor matrix: the inverse transpose up to a positive factor,
    // for the beams' uneven scale.
    mat3 m = mat3(ModelMatrix);
    worldNormal = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1])) * normal;
    worldPosition = world.xyz;
    uv = texcoord;
    gl_Position = ProjMatrix * ViewMatrix * world;
}
)";

// Not complete alone: SumLights and EyePosition come from the light sum file that BuiltInProgram
// puts before it. The texture tints only the diffuse sum; highlights are added on top.
const char* const PerPixelFS = R"(
struct Material {
    sampler2D diffuse;
};
uniform Material material;
uniform mat4 ViewMatrix;
in vec3 worldPosition;
in vec3 worldNormal;
in vec2 uv;
out vec4 fragColor;

void main()
{
    vec3 diffuseSum, specularSum;
    SumLights(worldPosition, normalize(worldNormal), normalize(EyePosition(ViewMatrix) - worldPosition),
              diffuseSum, specularSum);
    fragColor = vec4(diffuseSum * texture(material.diffuse, uv).rgb + specularSum, 1.0);
}
)";

// The top face's point (x, z) is the lit texture's (x + 0.5, z + 0.5).
const char* const GroundTopVS = R"(#version 130
in vec3 position;
uniform mat4 ModelMatrix;
uniform mat4 ViewMatrix;
uniform mat4 ProjMatrix;
out vec2 surfaceUV;

void main()
{
    surfaceUV = position.xz + 0.5;
    gl_Position = ProjMatrix * ViewMatrix * ModelMatrix * vec4(position, 1.0);
}
)";

// Two lookups: a software renderer cannot sum sixteen lights in each of the
// ground's pixels in time.
const char* const GroundTopFS = R"(#version 130
uniform sampler2D litSurface;
uniform float lightScale;
uniform sampler2D specular;
uniform vec2 specularScale;
in vec2 surfaceUV;
out vec4 fragColor;

void main()
{
    fragColor = vec4(texture(litSurface, surfaceUV).rgb * lightScale
                     + texture(specular, gl_FragCoord.xy * specularScale).rgb, 1.0);
}
)";

// Where the program reads its "InstanceMatrix" input, if it has one and it is a mat4.
GLint InstanceMatrixLocation(const TGLSL_Program& Program) {
    GLint Inputs = 0;
    glGetProgramiv(GLuint(Program.Handle), GL_ACTIVE_ATTRIBUTES, &Inputs);
    for (GLint Index = 0; Index < Inputs; ++Index) {
        GLchar Name[32] = "";
        GLint Size = 0;
        GLenum Type = 0;
        glGetActiveAttrib(GLuint(Program.Handle), GLuint(Index), sizeof(Name), nullptr, &Size, &Type, Name);
        // A name too long for the buffer arrives cut to 31 characters, so it cannot match this one
        // of 14. An input of another type counts as none.
        if (std::string(Name) == "InstanceMatrix" && Type == GL_FLOAT_MAT4)
            return glGetAttribLocation(GLuint(Program.Handle), Name);
    }
    return -1;
}

}  // namespace

// The lookups go through FProgram because the parameter is empty after the move, so FProgram must
// stay declared ahead of the members that use it.
TLitProgram::TLitProgram(std::unique_ptr<TGLSL_Program> Program)
    : FProgram(std::move(Program)),
      FLightData(FProgram->UniformLocation("lightdata")),
      FNumLights(FProgram->UniformLocation("numLights")),
      FInstanceMatrix(InstanceMatrixLocation(*FProgram)) {
    // A sampler's unit stays with the program, so setting it once is enough. The program is left
    // current, which GroundTopProgram relies on.
    FProgram->Use();
    glUniform1i(FProgram->UniformLocation("material.diffuse"), 0);
}

void TLitProgram::Use() const {
    FProgram->Use();
    FProgram->ApplyMatrices(*OGL);
}

void TLitProgram::UploadLights(const float* Lights, int Count) const {
    // A light is five vec3s, so Lights must hold 15 * Count floats; sixteen lights make 80 vec3s.
    glUniform3fv(FLightData, 5 * Count, Lights);
    glUniform1i(FNumLights, Count);
}

void TLitProgram::DrawUnder(const TMatrix4* Models, int Count, GLint FirstIndex, GLsizei IndexCount,
                            TOGL_Instances* Instances) const {
    if (Instances && FInstanceMatrix >= 0) {
        // The models travel through the instance input here, so ModelMatrix becomes the identity
        // and a shader that multiplies the two applies each model once.
        FProgram->SetModelMatrix(IdentityMatrix);
        Instances->Draw(FInstanceMatrix, Models, Count, FirstIndex, IndexCount);
        return;
    }
    // The reverse case: the loop below sets ModelMatrix for each object, so the instance input
    // must not add a transform of its own.
    if (FInstanceMatrix >= 0) TOGL_Instances::ReadIdentity(FInstanceMatrix);
    // With an index buffer bound, OpenGL takes this pointer as a byte offset: index 30 of 16-bit
    // indices is byte 60.
    const auto* First = reinterpret_cast<const void*>(FirstIndex * sizeof(std::uint16_t));
    for (int Index = 0; Index < Count; ++Index) {
        FProgram->SetModelMatrix(Models[Index]);
        glDrawElements(GL_TRIANGLES, IndexCount, GL_UNSIGNED_SHORT, First);
    }
}

std::unique_ptr<TLitProgram> LitProgramFromFile(const std::string& Path) {
    auto Program = std::make_unique<TGLSL_Program>();
    Program->LoadFromFile(Path);
    return std::make_unique<TLitProgram>(std::move(Program));
}

std::unique_ptr<TGLSL_Program> BuiltInProgram(const std::string& VertexSource,
                                              const std::string& FragmentSource,
                                              const std::string& LightSumFile) {
    auto Program = std::make_unique<TGLSL_Program>();
    // Only a regular file: a FIFO would block and a device never ends.
    if (!IsRegularFile(LightSumFile)) {
        // Failure is reported through ErrorText on a program that was given no sources, not by a
        // null pointer.
        Program->ErrorText = "Shaders do not exist";
        return Program;
    }
    // GLSL wants the version line first and functions declared before they are called, which fixes
    // the order of the three pieces.
    Program->LoadFromStrings(VertexSource,
                             "#version 130\n" + ReadShaderSource(LightSumFile) + FragmentSource);
    return Program;
}

std::unique_ptr<TLitProgram> PerPixelProgram(const std::string& LightSumFile) {
    return std::make_unique<TLitProgram>(BuiltInProgram(PerPixelVS, PerPixelFS, LightSumFile));
}

std::unique_ptr<TLitProgram> GroundTopProgram() {
    auto Program = std::make_unique<TGLSL_Program>();
    Program->LoadFromStrings(GroundTopVS, GroundTopFS);
    auto Lit = std::make_unique<TLitProgram>(std::move(Program));
    // The same constants choose the units in TGroundLight::Bind, so the samplers and the bound
    // textures stay matched.
    glUniform1i(Lit->UniformLocation("litSurface"), TGroundLight::LightUnit);
    glUniform1i(Lit->UniformLocation("specular"), TGroundLight::SpecularUnit);
    return Lit;
}
