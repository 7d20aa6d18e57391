#pragma once
// The programs that light the scene's surfaces, with where each takes its
// lights and texture. Boxes far from every light are lit at their corners by
// the lighting shader pair; the rest come from the built-in programs here.
#include <memory>
#include <string>

#include "render/Kx_OpenGL.h"

class TLitProgram {
public:
    // Takes a linked program; looks its uniforms up once and puts its
    // texture on unit 0.
    explicit TLitProgram(std::unique_ptr<TGLSL_Program> Program);

    // Made current, with the view and projection of OGL.
    void Use() const;
    // Count lights of 15 floats each; the program must be current.
    void UploadLights(const float* Lights, int Count) const;
    GLint UniformLocation(const char* Name) const { return FProgram->UniformLocation(Name); }
    // Draws IndexCount indices from FirstIndex of the bound vertex array once
    // under each of Count model matrices: in one draw when the program reads
    // an "InstanceMatrix" input and Instances is given, else one draw each.
    // The program must be current.
    void DrawUnder(const TMatrix4* Models, int Count, GLint FirstIndex, GLsizei IndexCount,
                   TOGL_Instances* Instances) const;
    TGLSL_Program& Program() const { return *FProgram; }

private:
    std::unique_ptr<TGLSL_Program> FProgram;
    GLint FLightData;
    GLint FNumLights;
    GLint FInstanceMatrix;
};

// The shader pair at Path (with or without extension).
std::unique_ptr<TLitProgram> LitProgramFromFile(const std::string& Path);

// Every light summed in every pixel, with the light sum in LightSumFile: for
// boxes near a light, whose highlight falls between their corners.
std::unique_ptr<TLitProgram> PerPixelProgram(const std::string& LightSumFile);

// The ground's top face from its maps (TGroundLight): the texture already lit
// ("litSurface", times "lightScale") and the highlights at a fraction of the
// window's size ("specular", at the window pixel times "specularScale").
std::unique_ptr<TLitProgram> GroundTopProgram();

// A program from built-in sources; the fragment shader's source follows the
// light sum read from LightSumFile (the file the lighting shader includes, so
// every program lights alike and an edit of it reaches them all). Without
// that file nothing is compiled, as for missing shader files.
std::unique_ptr<TGLSL_Program> BuiltInProgram(const std::string& VertexSource,
                                              const std::string& FragmentSource,
                                              const std::string& LightSumFile);
