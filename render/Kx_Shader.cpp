// Shader stages and programs, their error report, and vertex layouts.
#include "render/Kx_Shader.h"

#include <cstdio>
#include <sstream>

#include "platform/Kx_Error.h"
#include "platform/win32/Win32_File.h"
#include "platform/win32/Windows.h"
#include "render/Kx_OpenGL.h"

// Turns shader text into linked programs and describes vertex buffers to them. Source from a file
// has its includes expanded, is joined with CR LF, compiled, and scanned for vertex inputs;
// linking then binds those inputs to 0, 1, 2..., the same indices SetupAttribs gives to the
// attributes present. Compile failures do not throw: each shader keeps its log, and Link gathers
// the logs with its own into one text for the handler. The GL calls need a current context, and
// the matrix setters also need their program in use.
const int VertexAttribFloats[8] = {3, 2, 2, 2, 2, 3, 4, 3};

namespace {

const char CR = '\r';
const int AttribKinds = 8;

TShaderErrorHandler ShaderErrorHandler;

// Report lines are separated by CR, which alone does not start a new line on a terminal, so stderr
// gets line feeds instead.
void ReportShaderError(const std::string& Text) {
    if (ShaderErrorHandler)
        ShaderErrorHandler(Text);
    else
        for (const char C : Text) std::fputc(C == CR ? '\n' : C, stderr);
}

bool HasKind(TVertexAttribs S, int kind) { return (S >> kind) & 1; }

template <typename GetLength, typename GetLog>
std::string InfoLog(GLint Handle, GetLength getLength, GetLog getLog) {
    GLint length = 0;
    getLength(Handle, GL_INFO_LOG_LENGTH, &length);
    if (length < 1) return "";
    std::string log(length, '\0');
    getLog(Handle, length, nullptr, log.data());
    // The length reported by GL counts the closing NUL, which is cut off here.
    return log.substr(0, log.find('\0'));
}

// Shader sources are kilobytes; a file of megabytes is not one.
constexpr std::uintmax_t MaxShaderBytes = 4 << 20;

std::string ReadShaderFile(const std::string& FileName) {
    std::string reason;
    const TFile file = OpenRegularFile(FileName, MaxShaderBytes, reason);
    if (!file) throw EKxError("Cannot open file \"" + FileName + "\": " + reason);
    std::string text;
    char buffer[65536];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get())) {
        text.append(buffer, count);
        // The size is tested again while reading because the file may grow after it was opened.
        if (text.size() > MaxShaderBytes)
            throw EKxError("Cannot read file \"" + FileName + "\": it grew past " +
                           std::to_string(MaxShaderBytes) + " bytes");
    }
    // fread returns 0 both at the end of the file and on failure; ferror tells the two apart.
    if (std::ferror(file.get())) throw EKxError("Cannot read file \"" + FileName + "\"");
    return text;
}

}  // namespace

std::string ReadShaderSource(const std::string& FileName) {
    std::istringstream Lines(ReadShaderFile(FileName));
    // The slash is kept: "gfx/a.vglsl" gives "gfx/". Without a slash, npos + 1 wraps to 0 and the
    // folder is empty.
    const std::string Folder = FileName.substr(0, FileName.find_last_of('/') + 1);
    std::string Text, Line;
    while (std::getline(Lines, Line)) {
        const std::optional<std::string> Name = IncludedFileName(Line);
        if (!Name) {
            Text += Line + '\n';
            continue;
        }
        // Only a file beside the shader: the text cannot reach elsewhere.
        if (Name->find_first_of("/\\") != std::string::npos || *Name == "." || *Name == "..")
            throw EKxError("Cannot include \"" + *Name + "\" in \"" + FileName + "\": only a file beside it");
        std::istringstream Included(ReadShaderFile(Folder + *Name));
        // Included text is appended without being searched, so an include line inside it stays as
        // it is.
        Text += JoinedWithCRLF(Included);
    }
    return Text;
}

namespace {

// The log is empty for a shader that compiled, and then not even the stage heading is added, which
// lets Link take an empty text as success.
void AppendCompileLog(const char* stage, const std::string& log, std::string& text) {
    if (!log.empty()) text += stage + std::string(1, CR) + log + CR;
}

// Location is -1 when the linked program has no such active uniform, so a shader may leave out
// matrices it does not use.
void UploadMatrix(GLint Location, const TMatrix4& M) {
    if (Location >= 0) glUniformMatrix4fv(Location, 1, GL_FALSE, M.data());
}

}  // namespace

// Vertex, Tex1 and Normal together give 3 + 2 + 3 = 8 floats.
int AttribStride(TVertexAttribs S) {
    int floats = 0;
    for (int kind = 0; kind < AttribKinds; ++kind)
        if (HasKind(S, kind)) floats += VertexAttribFloats[kind];
    return floats;
}

void SetShaderErrorHandler(TShaderErrorHandler Handler) { ShaderErrorHandler = std::move(Handler); }

// Indices count only the kinds present: with Vertex and Color3, colour gets index 1, not its kind
// number 5, at byte offset 12 with a stride of 24.
void SetupAttribs(TVertexAttribs S) {
    const GLsizei strideBytes = 4 * AttribStride(S);
    GLuint index = 0;
    std::size_t offset = 0;
    for (int kind = 0; kind < AttribKinds; ++kind) {
        if (!HasKind(S, kind)) continue;
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, VertexAttribFloats[kind], GL_FLOAT, GL_FALSE, strideBytes,
                              reinterpret_cast<const void*>(4 * offset));
        offset += VertexAttribFloats[kind];
        ++index;
    }
}

GLint ObjectStatus(GLint Handle, bool IsShader) {
    GLint status = 0;
    if (IsShader)
        glGetShaderiv(Handle, GL_COMPILE_STATUS, &status);
    else
        glGetProgramiv(Handle, GL_LINK_STATUS, &status);
    return status;
}

std::string ShaderInfoLog(GLint Handle) { return InfoLog(Handle, glGetShaderiv, glGetShaderInfoLog); }

std::string ProgramInfoLog(GLint Handle) { return InfoLog(Handle, glGetProgramiv, glGetProgramInfoLog); }

// A dot counts only in the last part of the path: "v1.2/basic" comes back whole, while
// "v1.2/basic.vglsl" loses its ending.
std::string StripFileExt(const std::string& Path) {
    std::size_t mark = Path.find_last_of("./\\:");
    if (mark == std::string::npos || Path[mark] != '.') return Path;
    return Path.substr(0, mark);
}

TGLSL_Shader::TGLSL_Shader(std::uint8_t Kind) : Kind(Kind) {
    Handle = static_cast<GLint>(glCreateShader(Kind == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER));
}

TGLSL_Shader::~TGLSL_Shader() {
    if (Handle > 0) glDeleteShader(Handle);
}

void TGLSL_Shader::LoadFromFile(const std::string& FileName) {
    std::istringstream text(ReadShaderSource(FileName));
    LoadFromStream(FileName, text);
}

void TGLSL_Shader::LoadFromStream(const std::string& FileName, std::istream& Stream) {
    this->FileName = FileName;
    LoadFromString(JoinedWithCRLF(Stream));
}

void TGLSL_Shader::LoadFromString(const std::string& Text) {
    Source = Text.substr(0, Text.find('\0'));
    SourceLength = static_cast<GLint>(Source.size());
    Compile();
    // Swapping with an empty string gives up the memory too. It has to follow Compile, which reads
    // Source both for GL and for the input scan.
    std::string().swap(Source);
}

void TGLSL_Shader::Compile() {
    const GLchar* text = Source.c_str();
    glShaderSource(Handle, 1, &text, &SourceLength);
    glCompileShader(Handle);
    // A failure is only recorded here; the program reports it when it links.
    ErrorLog = ObjectStatus(Handle, true) ? "" : ShaderInfoLog(Handle);
    if (Kind == 0) ScanInputs();
}

// Inputs are bound to their declaration index; where the preprocessor
// decides which declarations count, that order is unknown: refuse the source.
void TGLSL_Shader::ScanInputs() {
    const TVertexInputs inputs = ScanVertexInputs(Source);
    InputNames = inputs.Names;
    // Added even when the compiler accepted the source, so that Link reports an error instead of
    // going on with inputs that may be matched to the wrong attributes.
    if (inputs.Conditional)
        ErrorLog += (FileName.empty() ? std::string("vertex shader") : FileName) +
                    ": vertex inputs declared inside #if, #ifdef or #ifndef blocks; declare them outside, "
                    "in the order of the vertex buffer";
}

TGLSL_Program::TGLSL_Program(std::unique_ptr<TGLSL_Shader> VertexShader,
                             std::unique_ptr<TGLSL_Shader> FragmentShader)
    : VertexShader(VertexShader ? std::move(VertexShader) : std::make_unique<TGLSL_Shader>(0)),
      FragmentShader(FragmentShader ? std::move(FragmentShader) : std::make_unique<TGLSL_Shader>(1)) {
    Handle = static_cast<GLint>(glCreateProgram());
    glAttachShader(Handle, this->VertexShader->Handle);
    glAttachShader(Handle, this->FragmentShader->Handle);
}

TGLSL_Program::~TGLSL_Program() {
    // Still attached to the program, the shaders are only marked for deletion here; GL frees them
    // when the program itself goes.
    VertexShader.reset();
    FragmentShader.reset();
    if (Handle >= 0) glDeleteProgram(Handle);
    Handle = -1;
}

void TGLSL_Program::LoadFromFile(const std::string& Path) {
    std::string base = StripFileExt(Path);
    LoadFromFiles(base + ".vglsl", base + ".fglsl");
}

void TGLSL_Program::LoadFromFiles(const std::string& VertexFile, const std::string& FragmentFile) {
    // Only regular files count: a FIFO would block and a device never ends.
    if (!IsRegularFile(VertexFile) || !IsRegularFile(FragmentFile)) {
        // Only the text is set: the error handler is not called, and the shaders and any earlier
        // link stay untouched.
        ErrorText = "Shaders do not exist";
        return;
    }
    VertexShader->LoadFromFile(VertexFile);
    FragmentShader->LoadFromFile(FragmentFile);
    Link();
}

void TGLSL_Program::LoadFromStrings(const std::string& VertexSource, const std::string& FragmentSource) {
    VertexShader->LoadFromString(VertexSource);
    FragmentShader->LoadFromString(FragmentSource);
    Link();
}

void TGLSL_Program::Link() {
    // Inputs take 0, 1, 2... in declaration order, as the vertex layouts expect.
    const std::vector<std::string>& inputs = VertexShader->InputNames;
    // A binding takes effect at the next link, so all of them must come before glLinkProgram.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        glBindAttribLocation(Handle, static_cast<GLuint>(i), inputs[i].c_str());
    glLinkProgram(Handle);
    ErrorText = ObjectStatus(Handle, false) ? "" : "Program: " + ProgramInfoLog(Handle) + CR;
    AppendCompileLog("VS:", VertexShader->ErrorLog, ErrorText);
    AppendCompileLog("FS:", FragmentShader->ErrorLog, ErrorText);
    // On an error the program is not put in use, and the stored uniform locations keep their
    // earlier values.
    if (!ErrorText.empty()) {
        ReportShaderError(ErrorText);
        return;
    }
    // glUniform calls act on the program in use, so this must come before the upload below; the
    // program stays in use after Link.
    Use();
    ModelMatrixLocation = UniformLocation("ModelMatrix");
    ViewMatrixLocation = UniformLocation("ViewMatrix");
    ProjMatrixLocation = UniformLocation("ProjMatrix");
    // Uniforms without an initial value are zero after a link, and a zero matrix would collapse
    // the geometry; identity holds until other matrices are set.
    SetMatrices(IdentityMatrix, IdentityMatrix, IdentityMatrix);
}

void TGLSL_Program::Use() { glUseProgram(Handle); }

GLint TGLSL_Program::UniformLocation(const char* Name) const { return glGetUniformLocation(Handle, Name); }

void TGLSL_Program::SetModelMatrix(const TMatrix4& M) { UploadMatrix(ModelMatrixLocation, M); }

void TGLSL_Program::SetMatrices(const TMatrix4& Model, const TMatrix4& View, const TMatrix4& Proj) {
    SetModelMatrix(Model);
    UploadMatrix(ProjMatrixLocation, Proj);
    UploadMatrix(ViewMatrixLocation, View);
}

// Later changes to Context do not reach the uniforms by themselves, so call this again after each
// change and before the draw.
void TGLSL_Program::ApplyMatrices(const TOGL& Context) {
    SetMatrices(Context.ModelMatrix, Context.ViewMatrix, Context.ProjMatrix);
}
