// The built-in scene: two colour-shaded triangles turning in opposite
// directions, one as lines and one filled.
#include "platform/Kx_Timer.h"
#include "render/Kx_OpenGL.h"

// Draws a small scene that uses a vertex buffer, a shader program and the matrix stack together.
// The first draw creates the buffer and the program and later ones reuse them; after FreeTestScene
// the next draw makes them anew. The angle advances by the clock's delta time, not by a fixed step
// per frame.
const std::array<float, 18> TestTriangle = {
    0,  1,  0, 1, 0, 0,  // top, red
    -1, -1, 0, 0, 1, 0,  // bottom left, green
    1,  -1, 0, 0, 0, 1,  // bottom right, blue
};

// vaatV is declared before vaatC_3 and so gets index 0, matching the buffer's order of position,
// then colour. With no ViewMatrix uniform, the view matrix has no effect on this scene.
const char* const TestVS =
    "#version 130\n"
    "in vec3 vaatV;\n"
    "in vec3 vaatC_3;\n"
    "uniform mat4 ModelMatrix;\n"
    "uniform mat4 ProjMatrix;\n"
    "out vec3 C_3;\n"
    "void main()\n"
    "{\n"
    "C_3 = vaatC_3;\n"
    "gl_Position = ProjMatrix*ModelMatrix*vec4(vaatV,1.0);\n"
    "}";

const char* const TestFS =
    "#version 130\n"
    "in vec3 C_3;\n"
    "out vec4 outColor;\n"
    "void main()\n"
    "{\n"
    "outColor = vec4(C_3,1.0);\n"
    "}";

namespace {
constexpr TVertexAttribs VertexColor3 = AttribSet({TVertexAttrib::Vertex, TVertexAttrib::Color3});
const float DegreesPerSecond = 60;
}  // namespace

void TOGL::CreateTestScene() {
    TestVBO =
        CreateVBO(VertexColor3, sizeof(float) * TestTriangle.size(), TestTriangle.data(), GL_STATIC_DRAW);
    TestProgram = std::make_unique<TGLSL_Program>();
    TestProgram->LoadFromStrings(TestVS, TestFS);
}

void TOGL::FreeTestScene() {
    TestProgram.reset();
    TestVBO.reset();
}

void TOGL::DrawTestScene() {
    if (!TestVBO) CreateTestScene();
    TestProgram->Use();
    TestVBO->Bind();
    TestAngle = static_cast<float>(TestAngle + Clock.DeltaTime() * DegreesPerSecond);
    // 359.5 becomes -0.5, which is the same direction.
    if (TestAngle > 359) TestAngle -= 360;
    ModelIdentity();
    ModelTranslate(0, 0, -6);
    WireframeOn();
    // Saves the translated matrix, so that the second triangle starts from it without the first
    // one's rotation.
    PushMatrix();
    ModelRotate(0, 1, 0, TestAngle);
    TestProgram->ApplyMatrices(*this);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    PopMatrix();
    WireframeOff();
    PushMatrix();
    // At 90 this gives 270, a quarter turn the other way.
    ModelRotate(0, 1, 0, 360 - TestAngle);
    TestProgram->ApplyMatrices(*this);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    PopMatrix();
}
