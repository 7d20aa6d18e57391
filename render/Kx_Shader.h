#pragma once
// GLSL programs from a vertex/fragment pair, with the matrix uniforms every
// draw needs, and the interleaved vertex layouts of the vertex buffers.
#include <epoxy/gl.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "math/VectorGeometry.h"

// Attribute kinds; the value is the kind's bit in a TVertexAttribs set.
enum class TVertexAttrib : int { Vertex, Tex1, Tex2, Tex3, Tex4, Color3, Color4, Normal };
// Bit n means kind n; bits 8 to 15 are ignored.
using TVertexAttribs = std::uint16_t;
// The set of the given kinds.
constexpr TVertexAttribs AttribSet(std::initializer_list<TVertexAttrib> Kinds) {
    TVertexAttribs Set = 0;
    for (TVertexAttrib Kind : Kinds) Set = TVertexAttribs(Set | (1u << int(Kind)));
    return Set;
}
// Floats per kind, indexed by TVertexAttrib.
extern const int VertexAttribFloats[8];

// Floats per vertex for the set S.
int AttribStride(TVertexAttribs S);
// Declares the layout of S for the bound array buffer in the bound vertex array:
// kinds in bit order at indices 0, 1, 2...
void SetupAttribs(TVertexAttribs S);

GLint ObjectStatus(GLint Handle, bool IsShader);
std::string ShaderInfoLog(GLint Handle);
std::string ProgramInfoLog(GLint Handle);
// Path without its extension: the part from the last '.' when no '/', '\' or ':' follows it.
std::string StripFileExt(const std::string& Path);
// The stream's text from its current position to its end, each line ended by
// CR LF; lines may end in CR, LF or CR LF. A UTF-8 byte-order mark at the
// start is dropped.
std::string JoinedWithCRLF(std::istream& Stream);
// The name in a line `#include "name"` (blanks allowed before and between the
// words and at the end), or nothing for any other line.
std::optional<std::string> IncludedFileName(const std::string& Line);
// FileName's text with each `#include "name"` line replaced by the text of the
// file name beside it, read the same way; one level deep. A name that leaves
// the folder, or an included file that cannot be read, is an EKxError naming it.
std::string ReadShaderSource(const std::string& FileName);
// Names of the vertex inputs declared at global scope, in declaration order.
std::vector<std::string> VertexInputNames(const std::string& Source);
// The same, and whether any of them stands between #if, #ifdef or #ifndef
// and its #endif: then the compiler may see another order than the text's.
struct TVertexInputs {
    std::vector<std::string> Names;
    bool Conditional = false;
};
TVertexInputs ScanVertexInputs(const std::string& Source);

class TOGL;

class TGLSL_Shader {
public:
    // Kind 0 is a vertex shader, anything else a fragment shader.
    explicit TGLSL_Shader(std::uint8_t Kind);
    ~TGLSL_Shader();
    TGLSL_Shader(const TGLSL_Shader&) = delete;
    TGLSL_Shader& operator=(const TGLSL_Shader&) = delete;

    // Throws EKxError naming the file when it cannot be opened or read, is not
    // a regular file or is larger than 4 MiB.
    void LoadFromFile(const std::string& FileName);
    // Lines end in CR, LF or CR LF; they reach the compiler joined by CR LF.
    void LoadFromStream(const std::string& FileName, std::istream& Stream);
    void LoadFromString(const std::string& Text);
    void Compile();

    std::string Source;  // only while LoadFromString runs
    GLint SourceLength = 0;
    std::uint8_t Kind;
    GLint Handle = -1;
    std::string FileName;
    std::string ErrorLog;
    // Inputs of the last compiled vertex source, bound to 0, 1, 2... at link.
    std::vector<std::string> InputNames;

private:
    void ScanInputs();
};

// Where a program's compile and link errors go, as one text. Only the programs
// show boxes: they install a handler that shows a "Shader Error" box. Without
// one the text goes to stderr.
using TShaderErrorHandler = std::function<void(const std::string& ErrorText)>;
void SetShaderErrorHandler(TShaderErrorHandler Handler);

class TGLSL_Program {
public:
    // Missing stages are made here; the program owns both.
    explicit TGLSL_Program(std::unique_ptr<TGLSL_Shader> VertexShader = nullptr,
                           std::unique_ptr<TGLSL_Shader> FragmentShader = nullptr);
    ~TGLSL_Program();
    TGLSL_Program(const TGLSL_Program&) = delete;
    TGLSL_Program& operator=(const TGLSL_Program&) = delete;

    // Path with or without extension: loads base.vglsl and base.fglsl.
    void LoadFromFile(const std::string& Path);
    void LoadFromFiles(const std::string& VertexFile, const std::string& FragmentFile);
    void LoadFromStrings(const std::string& VertexSource, const std::string& FragmentSource);
    // Links; errors go to ErrorText and, once, to the shader error handler.
    void Link();
    void Use();
    GLint UniformLocation(const char* Name) const;
    void SetModelMatrix(const TMatrix4& M);
    void SetMatrices(const TMatrix4& Model, const TMatrix4& View, const TMatrix4& Proj);
    // Uploads the matrices of Context as they stand now.
    void ApplyMatrices(const TOGL& Context);

    std::unique_ptr<TGLSL_Shader> VertexShader;
    std::unique_ptr<TGLSL_Shader> FragmentShader;
    GLint Handle = -1;
    GLint ModelMatrixLocation = -1;
    GLint ViewMatrixLocation = -1;
    GLint ProjMatrixLocation = -1;
    std::string ErrorText;
};
