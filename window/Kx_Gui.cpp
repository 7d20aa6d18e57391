#include "window/Kx_Gui.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>

#include <backends/imgui_impl_opengl2.h>
#include "platform/Kx_Error.h"

namespace {

// Text stays legible on big screens: the 13-pixel font grows with the height past 720.
float FontScale(std::uint32_t Height) { return std::clamp(float(Height) / 720.0f, 1.0f, 3.0f); }

}  // namespace

TKx_Gui::TKx_Gui() : FContext(ImGui::CreateContext()) {
    // A new context becomes current only when none is.
    ImGui::SetCurrentContext(FContext);
    ImGuiIO& Io = ImGui::GetIO();
    // Nothing is written beside the program.
    Io.IniFilename = nullptr;
    Io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    if (!ImGui_ImplOpenGL2_Init()) {
        ImGui::DestroyContext(FContext);
        throw EKxError("TKx_Gui: the OpenGL 2 backend did not start");
    }
}

TKx_Gui::~TKx_Gui() {
    ImGui::SetCurrentContext(FContext);
    ImGui_ImplOpenGL2_Shutdown();
    ImGui::DestroyContext(FContext);
}

void TKx_Gui::MouseMove(std::int32_t X, std::int32_t Y) {
    ImGui::SetCurrentContext(FContext);
    ImGui::GetIO().MousePos = ImVec2(float(X), float(Y));
}

void TKx_Gui::MouseButton(int Button, bool Down) {
    ImGui::SetCurrentContext(FContext);
    if (Button >= 0 && Button < 2) ImGui::GetIO().MouseDown[Button] = Down;
}

bool TKx_Gui::WantsMouse() const {
    ImGui::SetCurrentContext(FContext);
    return ImGui::GetIO().WantCaptureMouse;
}

void TKx_Gui::BeginFrame(std::uint32_t Width, std::uint32_t Height, float Seconds) {
    ImGui::SetCurrentContext(FContext);
    ImGuiIO& Io = ImGui::GetIO();
    Io.DisplaySize = ImVec2(float(Width), float(Height));
    // ImGui asserts on a zero step; the first frame's time is 0.
    Io.DeltaTime = std::max(Seconds, 1e-4f);
    Io.FontGlobalScale = FontScale(Height);
    ImGui_ImplOpenGL2_NewFrame();
    ImGui::NewFrame();
}

// The backend draws with the fixed pipeline from client-side arrays: no
// program, no vertex array object and no buffer may be bound meanwhile.
void TKx_Gui::EndFrame() {
    ImGui::SetCurrentContext(FContext);
    ImGui::Render();
    GLint Program = 0, VertexArray = 0, Buffer = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &Program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &VertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &Buffer);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    glUseProgram(GLuint(Program));
    glBindVertexArray(GLuint(VertexArray));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(Buffer));
}
