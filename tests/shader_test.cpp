// Shader stages and programs on a real context: file names, line ends,
// error reports, uniform locations and vertex input indices.
#include "tests/gl_test_window.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Kx_Error.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// All three matrices feed gl_Position, which keeps them active after linking. A uniform that
// nothing uses may be dropped, and its location would then be -1.
const char* const GoodVS =
    "#version 130\n"
    "in vec3 Position;\n"
    "uniform mat4 ModelMatrix;\n"
    "uniform mat4 ViewMatrix;\n"
    "uniform mat4 ProjMatrix;\n"
    "void main() { gl_Position = ProjMatrix * ViewMatrix * ModelMatrix * vec4(Position, 1.0); }\n";
const char* const GoodFS =
    "#version 130\n"
    "out vec4 Colour;\n"
    "void main() { Colour = vec4(1.0); }\n";
// Assigns to a name that is never declared, so this stage fails to compile while the vertex stage
// beside it can still succeed.
const char* const BrokenFS =
    "#version 130\n"
    "void main() { undeclared = 1.0; }\n";

// Asks GL for the source a shader object holds, which shows the text after the loader has
// rewritten it. The reported length counts the terminating zero, so a shader that was never given
// a source reports 0 and yields an empty string; otherwise the text is cut at the first zero.
std::string SourceSeenByCompiler(GLint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    if (length < 1) return "";
    std::string text(length, '\0');
    glGetShaderSource(shader, length, nullptr, text.data());
    return text.substr(0, text.find('\0'));
}

// Sixteen equal elements let a single number identify a matrix when it is read back, whatever the
// order of rows and columns.
TMatrix4 Filled(float value) {
    TMatrix4 m;
    m.fill(value);
    return m;
}

// Reads a mat4 back from the program object, so a check sees what GL holds and not what the caller
// passed.
TMatrix4 UniformMatrix(GLint program, GLint location) {
    TMatrix4 m{};
    glGetUniformfv(program, location, m.data());
    return m;
}

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before a loader opens it.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A scratch folder with a dot in its name, removed afterwards.
class ShaderTest : public GLContextTest {
protected:
    void SetUp() override {
        GLContextTest::SetUp();
        // The process id keeps runs at the same time apart. The dot sits in a folder name, so
        // cutting a bare path such as a.b/lighting at its last dot would leave the wrong base.
        Dir = fs::temp_directory_path() / ("shader_test_" + std::to_string(::getpid())) / "a.b";
        fs::create_directories(Dir);
    }
    void TearDown() override {
        // Dir ends in a.b, so removing its parent takes the whole tree made for this process.
        fs::remove_all(Dir.parent_path());
        GLContextTest::TearDown();
    }
    fs::path Dir;
};

TEST(StripFileExt, OnlyADotInTheLastNameIsAnExtension) {
    // Backslash and colon end the folder part just as a slash does. Only the last extension goes,
    // so archive.tar.gz becomes archive.tar, and a name that is nothing but an extension, like
    // .hidden, becomes empty.
    struct {
        const char* Path;
        const char* Base;
    } cases[] = {
        {"/demo/shaders/lighting.vglsl", "/demo/shaders/lighting"},
        {"/demo/shaders/lighting", "/demo/shaders/lighting"},
        {"/a.b/lighting", "/a.b/lighting"},
        {"/demo/lighting.", "/demo/lighting"},
        {"C:\\a.b\\lighting", "C:\\a.b\\lighting"},
        {"C:lighting.fglsl", "C:lighting"},
        {"archive.tar.gz", "archive.tar"},
        {".hidden", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(StripFileExt(c.Path), c.Base) << c.Path;
}

TEST(VertexInputNames, DeclarationOrderAtGlobalScopeOnly) {
    // Names come without array size or initialiser: "a, b[2], c = vec3(0)" gives a, b and c.
    // Function parameters, block members, comments and macro bodies add nothing, and inout_t must
    // not be taken for the keyword it starts with.
    struct {
        const char* Source;
        std::vector<std::string> Names;
    } cases[] = {
        {"#version 130\nin vec3 vaatV;\nin vec3 vaatC_3;\nout vec3 C_3;", {"vaatV", "vaatC_3"}},
        {"in vec3 a, b[2], c = vec3(0);", {"a", "b", "c"}},
        {"layout(location = 0) in vec3 p;\nflat in int id;\nattribute vec2 t;", {"p", "id", "t"}},
        {"// in vec3 no;\n/* in vec3 none; */ in vec3 yes;", {"yes"}},
        {"#define X in vec3 macro;\nin vec3 real;", {"real"}},
        {"void f(in vec3 p);\nvoid g(in vec3 q) { vec3 r; }\nin vec3 after;", {"after"}},
        {"uniform B { vec3 in_block; } b;\ninout_t x;\nin vec3 last;", {"last"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(VertexInputNames(c.Source), c.Names) << c.Source;
}

TEST(ScanVertexInputs, TellsWhetherAnInputDependsOnTheConditionalDirectives) {
    // Conditional is about the inputs, not the file: a directive around a uniform or inside main
    // leaves it false. The condition is not evaluated, so an input under #if 0 counts too. An
    // #endif without an opening directive must not make the inputs after it look conditional.
    const struct {
        const char* Source;
        bool Conditional;
    } cases[] = {
        {"#ifdef A\nin vec3 c;\n#else\nin vec2 t;\n#endif\nin vec3 p;", true},
        {"#if 0\nin vec3 gone;\n#endif\nin vec3 p;", true},
        {"#ifndef A\n#ifdef B\nin vec3 deep;\n#endif\n#endif", true},
        {"#  if defined(A)\nin vec3 spaced;\n#  endif", true},
        {"#ifdef A\nuniform float u;\n#endif\nin vec3 p;", false},
        {"in vec3 p;\nvoid main() {\n#if 1\nfloat x;\n#endif\n}", false},
        {"#define IF_NOT_A_DIRECTIVE\n#version 130\nin vec3 p;", false},
        {"#endif\n#endif\nin vec3 p;", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ScanVertexInputs(c.Source).Conditional, c.Conditional) << c.Source;
}

TEST_F(ShaderTest, OnePathInAnyFormLoadsTheSamePair) {
    WriteFile(Dir / "lighting.vglsl", GoodVS);
    WriteFile(Dir / "lighting.fglsl", GoodFS);
    std::string base = (Dir / "lighting").string();
    // A bare name, either extension and a lone final dot all reduce to the same base, and both
    // file names are built from that base.
    for (const std::string& path : {base, base + ".vglsl", base + ".fglsl", base + "."}) {
        TGLSL_Program program;
        program.LoadFromFile(path);
        EXPECT_EQ(program.ErrorText, "") << path;
        EXPECT_EQ(program.VertexShader->FileName, base + ".vglsl") << path;
        EXPECT_EQ(program.FragmentShader->FileName, base + ".fglsl") << path;
        EXPECT_GE(program.ModelMatrixLocation, 0) << path;
    }
    EXPECT_TRUE(ShaderErrors.Texts.empty());
}

// The light sum lives in one file that the lighting shader includes; the
// compiler sees it spliced in place, with its own byte-order mark dropped.
TEST_F(ShaderTest, IncludesSpliceTheFileBesideTheShader) {
    WriteFile(Dir / "colour.glsl",
              "\xEF\xBB\xBF"
              "const vec4 White = vec4(1.0);\n");
    WriteFile(Dir / "inc.vglsl", GoodVS);
    WriteFile(
        Dir / "inc.fglsl",
        "#version 130\n  #include \"colour.glsl\"\r\nout vec4 Colour;\nvoid main() { Colour = White; }");
    TGLSL_Program program;
    program.LoadFromFile((Dir / "inc").string());
    EXPECT_EQ(program.ErrorText, "");
    // Three different endings come out alike as CRLF: the LF of the included file, the CRLF after
    // the directive and the last line that had no ending.
    EXPECT_EQ(SourceSeenByCompiler(program.FragmentShader->Handle),
              "#version 130\r\nconst vec4 White = vec4(1.0);\r\nout vec4 Colour;\r\nvoid main() { Colour = "
              "White; }\r\n");
}

TEST_F(ShaderTest, AnIncludeThatLeavesTheFolderOrIsMissingIsAnErrorNamingIt) {
    const struct {
        const char* Name;
        std::string Expected;
    } cases[] = {
        {"../lightsum.glsl", "Cannot include \"../lightsum.glsl\" in \"" + (Dir / "bad.fglsl").string() +
                                 "\": only a file beside it"},
        {"/etc/passwd", "Cannot include \"/etc/passwd\""},
        {"..", "Cannot include \"..\""},
        {"absent.glsl", "Cannot open file \"" + (Dir / "absent.glsl").string() + "\""},
    };
    // The first three names are refused for what they are, before any question of whether the file
    // exists. The last is a plain name, so it passes that check and fails on opening, which is why
    // its message carries the full path.
    for (const auto& c : cases) {
        WriteFile(Dir / "bad.fglsl", std::string("#version 130\n#include \"") + c.Name + "\"\n");
        TGLSL_Shader shader(1);
        try {
            shader.LoadFromFile((Dir / "bad.fglsl").string());
            // Reached only when the load threw nothing. It records the failure and lets the
            // remaining names run.
            ADD_FAILURE() << c.Name;
        } catch (const EKxError& e) {
            // With a start position of 0, rfind can match only at the beginning, so this is a
            // prefix test; the rest of the message is left open.
            EXPECT_EQ(std::string(e.what()).rfind(c.Expected, 0), 0u) << e.what();
        }
    }
}

TEST_F(ShaderTest, SourcesReachTheCompilerWithCRLFLineEnds) {
    // LF, CRLF and a lone CR each count as one line end, and a last line without one gains it.
    // Blank lines survive, and empty text stays empty instead of becoming a lone CRLF. The
    // byte-order mark is dropped only at the very start; the same three bytes after the "a" are
    // kept.
    struct {
        std::string Text;
        std::string Seen;
    } cases[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\n\nb\n", "a\r\n\r\nb\r\n"},
        {"", ""},
        {"\xEF\xBB\xBF"
         "a\n",
         "a\r\n"},
        {"a\xEF\xBB\xBF\n", "a\xEF\xBB\xBF\r\n"},
    };
    // One object takes every case in turn, so each load must also replace the source left by the
    // one before.
    TGLSL_Shader shader(0);
    for (const auto& c : cases) {
        std::istringstream stream(c.Text);
        shader.LoadFromStream("memory", stream);
        EXPECT_EQ(SourceSeenByCompiler(shader.Handle), c.Seen);
        EXPECT_TRUE(shader.Source.empty()) << "the copy lives only while compiling";
    }
    // The path through a file has to give the same line ends as the stream: one LF inside and none
    // at the end become two CRLFs.
    WriteFile(Dir / "lf.vglsl", "#version 130\nvoid main() {}");
    shader.LoadFromFile((Dir / "lf.vglsl").string());
    EXPECT_EQ(SourceSeenByCompiler(shader.Handle), "#version 130\r\nvoid main() {}\r\n");
    EXPECT_EQ(shader.ErrorLog, "");
}

TEST_F(ShaderTest, MissingFilesReportWithoutBoxAndCompileNothing) {
    WriteFile(Dir / "half.vglsl", GoodVS);
    fs::create_directory(Dir / "folder.vglsl");
    WriteFile(Dir / "folder.fglsl", GoodFS);
    // Only regular files count: a FIFO would block the reader, a device never ends.
    const TReaderTimeout Timeout;
    // A fatal assertion inside a helper leaves only the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(MakeNotRegularFiles(Dir / "fifo.vglsl", Dir / "device.fglsl"));
    WriteFile(Dir / "fifo.fglsl", GoodFS);
    WriteFile(Dir / "device.vglsl", GoodVS);
    // Each name has at least one half that is not a regular file: half lacks its fragment file,
    // nothing lacks both, and the others pair a good file with a folder, a FIFO or a device. One
    // bad half rejects the pair before anything is compiled, so even the good vertex file of half
    // leaves no source and no FileName.
    for (const char* name : {"half", "nothing", "folder", "fifo", "device"}) {
        TGLSL_Program program;
        program.LoadFromFile((Dir / name).string());
        EXPECT_EQ(program.ErrorText, "Shaders do not exist") << name;
        EXPECT_EQ(SourceSeenByCompiler(program.VertexShader->Handle), "") << name;
        EXPECT_EQ(program.VertexShader->FileName, "") << name;
        EXPECT_EQ(program.ModelMatrixLocation, -1);
        EXPECT_EQ(program.ViewMatrixLocation, -1);
        EXPECT_EQ(program.ProjMatrixLocation, -1);
    }
    // A missing pair sets ErrorText but never reaches the error handler, unlike a compile or link
    // error.
    EXPECT_TRUE(ShaderErrors.Texts.empty());
}

TEST_F(ShaderTest, LinksAndAByteOrderMarkAreFine) {
    // GLSL lets only white space and comments stand before #version, so the mark must be gone
    // before the compiler sees the text.
    WriteFile(Dir / "real.vglsl", "\xEF\xBB\xBF" + std::string(GoodVS));
    WriteFile(Dir / "real.fglsl", GoodFS);
    // The check for a regular file follows links, so a link to a regular file is as good as the
    // file.
    fs::create_symlink(Dir / "real.vglsl", Dir / "linked.vglsl");
    fs::create_symlink(Dir / "real.fglsl", Dir / "linked.fglsl");
    TGLSL_Program program;
    program.LoadFromFile((Dir / "linked").string());
    EXPECT_EQ(program.ErrorText, "");
    EXPECT_GE(program.ModelMatrixLocation, 0);
    EXPECT_TRUE(ShaderErrors.Texts.empty());
}

TEST_F(ShaderTest, AFileThatCannotBeOpenedIsAnErrorNamingIt) {
    const TReaderTimeout Timeout;
    ASSERT_NO_FATAL_FAILURE(MakeNotRegularFiles(Dir / "fifo.vglsl"));
    // Stops at the first size above 4 MiB, which the loader answers with an exception. The text is
    // otherwise harmless comments, so size is the only reason for it.
    std::string huge = "#version 130\n";
    while (huge.size() <= 4 * 1024 * 1024) huge += "// padding padding padding padding padding\n";
    WriteFile(Dir / "huge.vglsl", huge);
    TGLSL_Shader shader(0);
    for (const fs::path& path : {Dir / "absent.vglsl", Dir, Dir / "fifo.vglsl", Dir / "huge.vglsl"}) {
        try {
            shader.LoadFromFile(path.string());
            ADD_FAILURE() << path;
        } catch (const EKxError& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        }
    }
}

TEST_F(ShaderTest, CompileErrorsAreComposedAndShownOnce) {
    TGLSL_Program program;
    program.LoadFromStrings(GoodVS, BrokenFS);
    // Fatal, because Texts[0] is read below and must exist.
    ASSERT_EQ(ShaderErrors.Texts.size(), 1u);
    EXPECT_EQ(program.VertexShader->ErrorLog, "");
    ASSERT_NE(program.FragmentShader->ErrorLog, "");
    // The program's log comes first, followed by a part for each stage that has a log, every part
    // closed by a carriage return. The vertex stage compiled, so no VS part appears.
    std::string expected = "Program: " + ProgramInfoLog(program.Handle) + '\r' + "FS:\r" +
                           program.FragmentShader->ErrorLog + '\r';
    EXPECT_EQ(program.ErrorText, expected);
    EXPECT_EQ(ShaderErrors.Texts[0], expected);
    // The search starts at the last character, so it only asks whether the text ends in a line
    // feed.
    EXPECT_EQ(program.ErrorText.find('\n', program.ErrorText.size() - 1), std::string::npos);
    EXPECT_EQ(program.ModelMatrixLocation, -1);

    // A good compile after a bad one empties the log.
    program.FragmentShader->LoadFromString(GoodFS);
    EXPECT_EQ(program.FragmentShader->ErrorLog, "");
}

// The render library shows no box of its own: without a handler the text goes
// to stderr, a line for each of its lines.
TEST_F(ShaderTest, WithoutAHandlerErrorsGoToStderrAndNoBox) {
    // An empty handler stands for none at all and selects the stderr path.
    SetShaderErrorHandler({});
    TGLSL_Program program;
    ::testing::internal::CaptureStderr();
    program.LoadFromStrings(GoodVS, BrokenFS);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Boxes.Texts.empty());
    // The stored text separates its parts with carriage returns; on stderr each becomes a line
    // feed and nothing else changes.
    std::string expected = program.ErrorText;
    for (char& c : expected)
        if (c == '\r') c = '\n';
    EXPECT_EQ(said, expected);
}

TEST_F(ShaderTest, LinkErrorsWithoutCompileErrorsNameOnlyTheProgram) {
    // Both stages compile; nothing gives the program a main.
    TGLSL_Program program;
    program.LoadFromStrings("#version 130\nvoid helper() {}", "#version 130\nvoid other() {}");
    ASSERT_EQ(ShaderErrors.Texts.size(), 1u);
    // Exact equality rules out a part for either stage, since both stage logs are empty.
    EXPECT_EQ(program.ErrorText, "Program: " + ProgramInfoLog(program.Handle) + '\r');
    EXPECT_EQ(program.ErrorText.find("VS:"), std::string::npos);
}

TEST_F(ShaderTest, AFailedReloadKeepsTheLocationsOfTheLastSuccess) {
    TGLSL_Program program;
    program.LoadFromStrings(GoodVS, GoodFS);
    ASSERT_EQ(program.ErrorText, "");
    GLint model = program.ModelMatrixLocation, view = program.ViewMatrixLocation,
          proj = program.ProjMatrixLocation;
    EXPECT_GE(model, 0);
    EXPECT_GE(view, 0);
    EXPECT_GE(proj, 0);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, program.Handle) << "a successful link makes the program current";
    // Linking sets uniforms to zero and this test has uploaded nothing, so the identity matrix
    // found here was put there by the successful load.
    EXPECT_EQ(UniformMatrix(program.Handle, proj), IdentityMatrix);

    // The vertex stage is the same and only the fragment stage breaks. The failure is reported,
    // yet the three locations keep their earlier values; in a program that never loaded well they
    // stay -1.
    program.LoadFromStrings(GoodVS, BrokenFS);
    EXPECT_NE(program.ErrorText, "");
    EXPECT_EQ(program.ModelMatrixLocation, model);
    EXPECT_EQ(program.ViewMatrixLocation, view);
    EXPECT_EQ(program.ProjMatrixLocation, proj);
    EXPECT_EQ(ShaderErrors.Texts.size(), 1u);
}

TEST_F(ShaderTest, WithoutViewMatrixOnlyModelAndProjectionGoUp) {
    TGLSL_Program program;
    program.LoadFromStrings(TestVS, TestFS);
    ASSERT_EQ(program.ErrorText, "");
    EXPECT_EQ(program.ViewMatrixLocation, -1);
    EXPECT_EQ(program.UniformLocation("NoSuchUniform"), -1);
    // A different number in each matrix shows which one landed where: a view matrix sent to the
    // wrong location would read back as 3.
    OGL->ModelMatrix = Filled(2);
    OGL->ViewMatrix = Filled(3);
    OGL->ProjMatrix = Filled(4);
    // Comes before the upload, since plain glUniform calls write to whichever program is current.
    program.Use();
    program.ApplyMatrices(*OGL);
    EXPECT_EQ(UniformMatrix(program.Handle, program.ModelMatrixLocation), Filled(2));
    EXPECT_EQ(UniformMatrix(program.Handle, program.ProjMatrixLocation), Filled(4));
    program.SetModelMatrix(Filled(5));
    EXPECT_EQ(UniformMatrix(program.Handle, program.ModelMatrixLocation), Filled(5));
}

TEST_F(ShaderTest, VertexInputsLandInDeclarationOrder) {
    // Names chosen so that neither alphabetical nor linker order gives 0, 1, 2.
    const char* vs =
        "#version 130\n"
        "in vec3 zeta;\n"
        "in vec2 alpha;\n"
        "in vec3 mid;\n"
        "out vec3 c;\n"
        "void main() { c = mid + vec3(alpha, 0.0); gl_Position = vec4(zeta, 1.0); }\n";
    const char* fs = "#version 130\nin vec3 c;\nout vec4 o;\nvoid main() { o = vec4(c, 1.0); }\n";
    TGLSL_Program program;
    program.LoadFromStrings(vs, fs);
    ASSERT_EQ(program.ErrorText, "");
    // The indices follow the text: zeta 0, alpha 1, mid 2. The shader's main uses all three,
    // because an input left unused may be dropped by the linker and would report -1.
    EXPECT_EQ(glGetAttribLocation(program.Handle, "zeta"), 0);
    EXPECT_EQ(glGetAttribLocation(program.Handle, "alpha"), 1);
    EXPECT_EQ(glGetAttribLocation(program.Handle, "mid"), 2);

    TGLSL_Program test;
    test.LoadFromStrings(TestVS, TestFS);
    EXPECT_EQ(glGetAttribLocation(test.Handle, "vaatV"), 0);
    EXPECT_EQ(glGetAttribLocation(test.Handle, "vaatC_3"), 1);
}

TEST_F(ShaderTest, InputsUnderConditionalDirectivesAreRefusedNamingTheFile) {
    // The compiler sees color or texcoord second; the text's order would put position third.
    const std::string vs =
        "#version 130\n"
        "#ifdef A\n"
        "in vec3 color;\n"
        "#else\n"
        "in vec2 texcoord;\n"
        "#endif\n"
        "in vec3 position;\n"
        "uniform mat4 ModelMatrix;\n"
        "void main() { gl_Position = ModelMatrix * vec4(position + vec3(texcoord, 0.0), 1.0); }\n";
    WriteFile(Dir / "cond.vglsl", vs);
    WriteFile(Dir / "cond.fglsl", GoodFS);
    TGLSL_Program program;
    // With A undefined this is valid GLSL, so the refusal comes from the scan of the inputs and
    // not from the compiler.
    program.LoadFromFile((Dir / "cond").string());
    ASSERT_EQ(ShaderErrors.Texts.size(), 1u);
    EXPECT_NE(
        ShaderErrors.Texts[0].find((Dir / "cond.vglsl").string() + ": vertex inputs declared inside #if"),
        std::string::npos)
        << ShaderErrors.Texts[0];
    EXPECT_EQ(program.ModelMatrixLocation, -1) << "a refused program is not taken into use";
}

TEST_F(ShaderTest, BadFilesGiveACompileReportNotACrash) {
    std::string binary = "#version 130\n";
    // 73 shares no factor with 256, so each run of 256 steps yields every byte value once, zero
    // included: i = 0 gives 11, i = 1 gives 84, and i = 4 gives 303 - 256 = 47.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 73 + 11) % 256);
    std::string large = "#version 130\n";
    while (large.size() < 3 * 1024 * 1024) large += "// padding padding padding padding padding\n";
    // Everything before this line is the version and comments, so the one fault sits at the very
    // end of about 3 MiB.
    large += "void main() { undeclared = 1.0; }\n";
    struct {
        const char* Name;
        std::string Text;
    } cases[] = {{"empty", ""}, {"binary", binary}, {"large", large}};
    for (const auto& c : cases) {
        WriteFile(Dir / (std::string(c.Name) + ".vglsl"), c.Text);
        // The fragment half is good each time, so the vertex text alone causes the failure. An
        // empty file still exists, so it gets past the check for missing files and is reported
        // through the handler.
        WriteFile(Dir / (std::string(c.Name) + ".fglsl"), GoodFS);
        // Cleared on each pass so that the count of one below belongs to this program alone.
        ShaderErrors.Texts.clear();
        TGLSL_Program program;
        program.LoadFromFile((Dir / c.Name).string());
        EXPECT_NE(program.ErrorText, "") << c.Name;
        EXPECT_EQ(ShaderErrors.Texts.size(), 1u) << c.Name;
        EXPECT_EQ(program.ModelMatrixLocation, -1) << c.Name;
    }
}

}  // namespace
