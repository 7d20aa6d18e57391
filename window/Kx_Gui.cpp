#include "window/Kx_Gui.h"

#include <imgui.h>

#include <algorithm>

#include <backends/imgui_impl_opengl3.h>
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
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        ImGui::DestroyContext(FContext);
        throw EKxError("TKx_Gui: the OpenGL 3 backend did not start");
    }
}

TKx_Gui::~TKx_Gui() {
    ImGui::SetCurrentContext(FContext);
    ImGui_ImplOpenGL3_Shutdown();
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
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
}

void TKx_Gui::EndFrame() {
    ImGui::SetCurrentContext(FContext);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}
