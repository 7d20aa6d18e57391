// Vertex layouts and buffers on a real context, and the unit cube drawn
// through them: faces where expected, back faces culled.
#include "tests/gl_test_window.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks that a bit set of vertex attributes turns into the right vertex array state, then draws a
// cube through such a buffer and reads its colours back. CreateVBO lays out the floats of the set
// in bit order, and the first tests query the resulting sizes, offsets and bindings. CubeMesh
// supplies vertices in that layout, and the shaders paint a face in a colour made from its normal,
// so a pixel tells which face won. Culling, depth and instancing are judged by these colours or by
// whole frames. GL acts on what is currently bound, so a program is put to use before its matrices
// are applied, and the cube is bound before it is drawn.
GLint AttribValue(GLuint index, GLenum name) {
    GLint value = 0;
    glGetVertexAttribiv(index, name, &value);
    return value;
}

// With a buffer attached, GL keeps the byte offset of the attribute in its pointer value, so the
// pointer is turned into a number and never followed.
std::uintptr_t AttribOffset(GLuint index) {
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    return reinterpret_cast<std::uintptr_t>(pointer);
}

TEST(AttribStride, SumsTheFloatsOfTheKindsPresent) {
    // 131 is 1 + 2 + 128, position, texture pair and normal: 3 + 2 + 3 = 8 floats. Bits above the
    // low eight add nothing, so 0x0183 gives 8 like 131, and 0xFF00 gives 0.
    struct {
        TVertexAttribs Set;
        int Floats;
    } cases[] = {{131, 8}, {33, 6}, {255, 21}, {0, 0}, {128, 3}, {0xFF00, 0}, {0x0183, 8}, {64, 4}};
    for (const auto& c : cases) EXPECT_EQ(AttribStride(c.Set), c.Floats) << c.Set;
}

TEST(AttribSet, EachKindIsItsOwnBit) {
    using K = TVertexAttrib;
    static_assert(AttribSet({K::Vertex, K::Tex1, K::Normal}) == 131, "the box mesh's set");
    static_assert(AttribSet({K::Vertex, K::Color3}) == 33, "the test triangle's set");
    EXPECT_EQ(AttribSet({}), 0);
    // The bits are combined, not summed: the second Vertex would otherwise make 130.
    EXPECT_EQ(AttribSet({K::Normal, K::Vertex, K::Vertex}), 129) << "order and repeats do not matter";
}

// Floats counts components while Offset is in bytes, so an attribute that follows three floats is
// at 12.
struct TAttrib {
    int Floats;
    int Offset;
};

struct TLayoutCase {
    TVertexAttribs Set;
    std::vector<TAttrib> Attribs;  // index i
};

class VBOTest : public GLContextTest {};

TEST_F(VBOTest, LayoutsPutKindsAtConsecutiveIndicesInBitOrder) {
    // An index is the place among the kinds present, not the bit number: the normal is index 2 in
    // set 131 but index 0 in set 128. In 131 the offsets are 0, then 3 * 4 = 12, then 12 + 2 * 4 =
    // 20.
    const TLayoutCase cases[] = {
        {131, {{3, 0}, {2, 12}, {3, 20}}},    {33, {{3, 0}, {3, 12}}},   {128, {{3, 0}}},
        {0x0183, {{3, 0}, {2, 12}, {3, 20}}}, {0x60, {{3, 0}, {4, 12}}}, {0, {}},
    };
    // The loop below goes through all indices the context has, to show that those outside the set
    // are disabled.
    GLint maxAttribs = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
    for (const auto& c : cases) {
        // Three vertices and one float more: 25 floats or 100 bytes for set 131. The extra float
        // gives the empty set, whose stride is 0, some data as well.
        std::vector<float> data(AttribStride(c.Set) * 3 + 1, 0.5f);
        auto vbo =
            CreateVBO(c.Set, static_cast<GLsizei>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        GLint bound = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), vbo->VAO) << "the new vertex array stays bound";
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), vbo->Buffer);
        GLint size = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        EXPECT_EQ(size, vbo->Size);
        for (GLuint i = 0; i < static_cast<GLuint>(maxAttribs); ++i) {
            bool used = i < c.Attribs.size();
            EXPECT_EQ(AttribValue(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED), used) << c.Set << " " << i;
            // An unused index has no entry in Attribs, so reading on would run past its end.
            if (!used) continue;
            EXPECT_EQ(AttribValue(i, GL_VERTEX_ATTRIB_ARRAY_SIZE), c.Attribs[i].Floats);
            EXPECT_EQ(AttribOffset(i), static_cast<std::uintptr_t>(c.Attribs[i].Offset));
            // The stride in GL is in bytes: 8 floats give 32 for set 131.
            EXPECT_EQ(AttribValue(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 4 * AttribStride(c.Set));
            EXPECT_EQ(AttribValue(i, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FLOAT);
            EXPECT_EQ(AttribValue(i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), GL_FALSE);
        }
    }
}

TEST_F(VBOTest, ZeroSizeMakesAnEmptyBufferAndDestroyDeletesBoth) {
    auto vbo = CreateVBO(131, 0, nullptr, GL_STATIC_DRAW);
    // The names are copied because vbo is null after the reset, and they are needed to ask GL
    // whether the objects are gone.
    GLuint buffer = vbo->Buffer, vao = vbo->VAO;
    EXPECT_TRUE(glIsBuffer(buffer));
    EXPECT_TRUE(glIsVertexArray(vao));
    // Starts at -1 so that the 0 expected below must have come from GL.
    GLint size = -1;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 0);
    vbo.reset();
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_FALSE(glIsVertexArray(vao));
}

TEST_F(VBOTest, IndicesBelongToTheVertexArrayAndGoWithIt) {
    auto vbo = CreateVBO(131, 0, nullptr, GL_STATIC_DRAW);
    const std::uint16_t indices[] = {0, 1, 2, 2, 3, 0};
    vbo->SetIndices(indices, 6);
    // The index buffer binding is part of the vertex array. Leaving the array and binding it again
    // must bring the buffer back without another SetIndices.
    glBindVertexArray(0);
    vbo->Bind();
    GLint bound = 0, size = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), vbo->IndexBuffer);
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // SetIndices takes a count and GL reports bytes: six indices of two bytes are 12.
    EXPECT_EQ(size, GLint(sizeof(indices)));
    const GLuint buffer = vbo->IndexBuffer;
    vbo.reset();
    EXPECT_FALSE(glIsBuffer(buffer));
}

// The unit cube: faces back, front, left, right, bottom, top; each vertex
// position, (u, v) and the face's outward normal; counter-clockwise outside.
std::vector<float> CubeMesh() {
    struct Face {
        float N[3];
        float P[6][3];
        float T[6][2];
    };
    const float h = 0.5f;
    const Face faces[6] = {
        {{0, 0, -1},
         {{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, h, -h}, {h, -h, -h}, {-h, -h, -h}},
         {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {{0, 0, 1},
         {{-h, -h, h}, {h, -h, h}, {h, h, h}, {h, h, h}, {-h, h, h}, {-h, -h, h}},
         {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}}},
        {{-1, 0, 0},
         {{-h, h, h}, {-h, h, -h}, {-h, -h, -h}, {-h, -h, -h}, {-h, -h, h}, {-h, h, h}},
         {{1, 0}, {1, 1}, {0, 1}, {0, 1}, {0, 0}, {1, 0}}},
        {{1, 0, 0},
         {{h, h, h}, {h, -h, h}, {h, -h, -h}, {h, -h, -h}, {h, h, -h}, {h, h, h}},
         {{1, 0}, {0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}}},
        {{0, -1, 0},
         {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {h, -h, h}, {-h, -h, h}, {-h, -h, -h}},
         {{0, 1}, {1, 1}, {1, 0}, {1, 0}, {0, 0}, {0, 1}}},
        {{0, 1, 0},
         {{-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, h}, {h, h, -h}, {-h, h, -h}},
         {{0, 1}, {0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}},
    };
    std::vector<float> mesh;
    for (const Face& f : faces)
        for (int v = 0; v < 6; ++v) {
            // Position, texture pair, normal: the order of set 131, so the floats land at its
            // offsets 0, 12 and 20. The one normal is repeated for all six vertices of a face, 288
            // floats in total.
            mesh.insert(mesh.end(), f.P[v], f.P[v] + 3);
            mesh.insert(mesh.end(), f.T[v], f.T[v] + 2);
            mesh.insert(mesh.end(), f.N, f.N + 3);
        }
    return mesh;
}

// Each face shows its normal as a colour, so a pixel tells which face it is;
// Instanced, each copy is also under its own instance matrix.
std::string NormalVS(bool Instanced = false) {
    // The inputs are declared in the order of the attributes in set 131, because they are bound by
    // declaration order. TexCoord times zero leaves the colour alone but keeps that input
    // referenced. The colour maps -1, 0 and 1 to 0, 0.5 and 1, and the instance matrix acts on the
    // position before the model matrix.
    return std::string(
               "#version 130\n"
               "in vec3 Position;\n"
               "in vec2 TexCoord;\n"
               "in vec3 Normal;\n") +
           (Instanced ? "in mat4 InstanceMatrix;\n" : "") +
           "uniform mat4 ModelMatrix;\n"
           "uniform mat4 ViewMatrix;\n"
           "uniform mat4 ProjMatrix;\n"
           "out vec3 FaceColour;\n"
           "void main() {\n"
           "  FaceColour = Normal * 0.5 + 0.5 + vec3(TexCoord, 0.0) * 0.0;\n"
           "  gl_Position = ProjMatrix * ViewMatrix * ModelMatrix" +
           (Instanced ? " * InstanceMatrix" : "") +
           " * vec4(Position, 1.0);\n"
           "}\n";
}
const char* const NormalFS =
    "#version 130\n"
    "in vec3 FaceColour;\n"
    "out vec4 Colour;\n"
    "void main() { Colour = vec4(FaceColour, 1.0); }\n";

using TRGB = std::array<int, 3>;
// Colours that follow from the normals: front is (0, 0, 1), so (0.5, 0.5, 1) or (128, 128, 255).
// Left and right have no entry, and Named would return their pixels unchanged.
const TRGB Front = {128, 128, 255}, Back = {128, 128, 0}, Top = {128, 255, 128}, Bottom = {128, 0, 128},
           Clear = {155, 147, 206};

// A known colour when within a rounding step of it, else the pixel itself.
TRGB Named(const TRGB& c) {
    for (const TRGB& known : {Front, Back, Top, Bottom, Clear}) {
        bool near = true;
        // One step of tolerance is needed as 0.5 * 255 is 127.5, which may be stored as 127 or
        // 128. The known colours lie much further apart, so at most one can match.
        for (int i = 0; i < 3; ++i) near = near && std::abs(c[i] - known[i]) <= 1;
        if (near) return known;
    }
    return c;
}

std::vector<GLubyte> BackBuffer() {
    // With four bytes per pixel a row is a multiple of four at any width, so the default pack
    // alignment adds no padding.
    std::vector<GLubyte> pixels(GLContextTest::Width * GLContextTest::Height * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, GLContextTest::Width, GLContextTest::Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The distinct colours down the centre column, top to bottom.
std::vector<TRGB> CentreColumn() {
    std::vector<GLubyte> column(GLContextTest::Height * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(GLContextTest::Width / 2, 0, 1, GLContextTest::Height, GL_RGBA, GL_UNSIGNED_BYTE,
                 column.data());
    std::vector<TRGB> seen;
    // GL returns the bottom row first, so the loop runs backwards to start at the top.
    for (int row = GLContextTest::Height - 1; row >= 0; --row) {
        TRGB c = Named({column[row * 4], column[row * 4 + 1], column[row * 4 + 2]});
        // Only repeats in a row are dropped, so a colour may return, as Clear does below the cube.
        if (seen.empty() || seen.back() != c) seen.push_back(c);
    }
    return seen;
}

class CubeTest : public GLContextTest {
protected:
    // The rotation is given after the translation and so acts first: the cube tilts about its own
    // centre and is then moved 3 away from the eye. A positive angle about x brings the top
    // towards the eye. The matrices are applied after the model matrix is complete and before the
    // pop discards it.
    void Draw(float tiltDegrees) {
        OGL->BeginFrame();
        OGL->ViewIdentity();
        OGL->PushMatrix();
        OGL->ModelTranslate(0, 0, -3);
        OGL->ModelRotate(1, 0, 0, tiltDegrees);
        Program->Use();
        Program->ApplyMatrices(*OGL);
        Cube->Bind();
        glDrawArrays(GL_TRIANGLES, 0, 36);
        OGL->PopMatrix();
    }
    // The base makes the context, so it must come first; buffer and program need one. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        GLContextTest::SetUp();
        ASSERT_TRUE(OGLReady());
        Cube = CreateVBO(131, static_cast<GLsizei>(Mesh.size() * sizeof(float)), Mesh.data(), GL_STATIC_DRAW);
        Program = std::make_unique<TGLSL_Program>();
        Program->LoadFromStrings(NormalVS(), NormalFS);
    }
    // The program and buffer are deleted while the context still exists, hence before the base
    // tears it down.
    void TearDown() override {
        Program.reset();
        Cube.reset();
        GLContextTest::TearDown();
    }
    // Filled when the fixture is constructed, so SetUp can already upload it.
    std::vector<float> Mesh = CubeMesh();
    std::unique_ptr<TOGL_VBO> Cube;
    std::unique_ptr<TGLSL_Program> Program;
};

TEST_F(CubeTest, TiltedTowardTheEyeShowsTopOverFrontAndCullsTheRest) {
    ASSERT_EQ(Mesh.size(), 36u * 8u);
    ASSERT_EQ(Program->ErrorText, "");
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Without the depth test only culling can hide the back and bottom faces.
    glDisable(GL_DEPTH_TEST);
    Draw(30);
    EXPECT_EQ(CentreColumn(), (std::vector<TRGB>{Clear, Top, Front, Clear}));

    // Culling front faces instead leaves exactly the hidden faces.
    glCullFace(GL_FRONT);
    Draw(30);
    EXPECT_EQ(CentreColumn(), (std::vector<TRGB>{Clear, Back, Bottom, Clear}));

    // Depth test alone, no culling, hides them too.
    glDisable(GL_CULL_FACE);
    // Without culling or a depth test the mesh order would decide: the bottom face comes after the
    // front and would paint over part of it.
    glEnable(GL_DEPTH_TEST);
    Draw(30);
    EXPECT_EQ(CentreColumn(), (std::vector<TRGB>{Clear, Top, Front, Clear}));
}

// Three tilted cubes side by side in one draw, then one ordinary draw each
// with nothing reset in between: the same picture, so the instance matrix
// reads the identity again after the instanced draw.
TEST_F(CubeTest, InstancesDrawAsOneDrawEachAndLeaveTheIdentityBehind) {
    ASSERT_TRUE(TOGL_Instances::Supported());
    TGLSL_Program program;
    program.LoadFromStrings(NormalVS(true), NormalFS);
    ASSERT_EQ(program.ErrorText, "");
    // A mat4 input takes four locations in a row, one per column: here 3 to 6, after Position,
    // TexCoord and Normal.
    const GLint location = glGetAttribLocation(GLuint(program.Handle), "InstanceMatrix");
    ASSERT_EQ(location, 3) << "inputs are bound in declaration order";
    std::vector<std::uint16_t> indices(36);
    // Indices 0 to 35 in order, so an indexed draw gives the same triangles as the plain list.
    for (std::uint16_t i = 0; i < 36; ++i) indices[i] = i;
    Cube->SetIndices(indices.data(), 36);
    glEnable(GL_DEPTH_TEST);

    std::vector<TMatrix4> models;
    for (float x : {-1.2f, 0.0f, 1.2f}) {
        OGL->PushMatrix();
        OGL->ModelTranslate(x, 0, -4);
        // The angles are 6, 30 and 54 degrees, so the cubes look different and matrices in the
        // wrong order would show.
        OGL->ModelRotate(1, 1, 0, 30 + 20 * x);
        // Copied before the pop, which puts the previous matrix back.
        models.push_back(OGL->ModelMatrix);
        OGL->PopMatrix();
    }
    // Both frames start here. ApplyMatrices sends the matrix left after the pops, not that of a
    // cube, which would otherwise be applied on top of the instance matrices.
    auto begin = [&] {
        OGL->BeginFrame();
        OGL->ViewIdentity();
        program.Use();
        program.ApplyMatrices(*OGL);
        Cube->Bind();
    };
    begin();
    TOGL_Instances instances(GLsizei(models.size()));
    instances.Draw(location, models.data(), GLsizei(models.size()), 0, 36);
    const std::vector<GLubyte> instanced = BackBuffer();
    // The four columns must no longer step per instance. Once disabled, an attribute supplies its
    // constant current value, which has to be the identity for ordinary draws.
    for (GLuint column = 0; column < 4; ++column) {
        EXPECT_EQ(AttribValue(GLuint(location) + column, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 0) << column;
        EXPECT_EQ(AttribValue(GLuint(location) + column, GL_VERTEX_ATTRIB_ARRAY_DIVISOR), 0) << column;
    }
    // Two empty frames would also be equal, so each cube is first looked for in the picture.
    for (int x : {Width / 2 - 43, Width / 2, Width / 2 + 43}) {
        const TPixel pixel = ReadPixel(GL_BACK, x, Height / 2);
        EXPECT_NE(Named({pixel[0], pixel[1], pixel[2]}), Clear) << "a cube at x = " << x;
    }

    begin();
    for (const TMatrix4& model : models) {
        program.SetModelMatrix(model);
        // With an index buffer bound, the null pointer means offset 0 in that buffer.
        glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
    }
    EXPECT_TRUE(BackBuffer() == instanced);
}

}  // namespace
