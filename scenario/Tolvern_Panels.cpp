/*
 * Builds the demo's overlay anew on each Draw, which opens a Gui frame, adds either the hint or
 * the open panels, and closes the frame. The panels take their lines from KeyHelp and from Text,
 * filled out of the simulation, whose frame log FrameGraph turns into stacked bars. Close boxes
 * write back through Shown, and HelpRect and StatusRect keep where the panels were drawn.
 */
#include "scenario/Tolvern_Panels.h"

#include <imgui.h>

#include <algorithm>

#include "scenario/simulation/Tolvern_Cycle.h"
#include "scenario/simulation/Tolvern_KeyHelp.h"

namespace {

const ImU32 DrawingColour = IM_COL32(90, 160, 255, 255);
const ImU32 PhysicsColour = IM_COL32(255, 160, 60, 255);
const ImU32 TargetColour = IM_COL32(255, 255, 255, 160);
// The graph's top, and the frame time of 60 frames a second.
constexpr float GraphMs = 50.0f;
constexpr float TargetMs = 1000.0f / 60;

// Panels keep to their corners, also when the window changes size.
constexpr ImGuiWindowFlags PanelFlags = ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                        ImGuiWindowFlags_NoMove;

// A bar of Ms from Bottom up, in a graph Height tall.
void Bar(ImDrawList& List, float X, float Width, float Bottom, float Height, float FromMs, float Ms,
         ImU32 Colour) {
    // Both ends are capped at the graph's top. With Height 80, 10 ms of drawing fills 0 to 16
    // pixels above Bottom and 5 ms of physics on it 16 to 24; after 60 ms of drawing both physics
    // ends sit at 80 and no bar is added.
    const float Low = Bottom - Height * std::min(FromMs / GraphMs, 1.0f);
    const float High = Bottom - Height * std::min((FromMs + Ms) / GraphMs, 1.0f);
    if (High < Low) List.AddRectFilled(ImVec2(X, High), ImVec2(X + Width, Low), Colour);
}

// The last frames' drawing and physics stacked, with a line at 16.7 ms.
void FrameGraph(const TFrameLog& Log) {
    const float Scale = ImGui::GetIO().FontGlobalScale;
    const ImVec2 Size(GraphFrames * Scale, 80.0f * Scale);
    const ImVec2 Corner = ImGui::GetCursorScreenPos();
    // Drawing on the list takes no room in the layout, so this item reserves it and the legend
    // lands below the graph.
    ImGui::InvisibleButton("frame graph", Size);
    ImDrawList& List = *ImGui::GetWindowDrawList();
    const float Bottom = Corner.y + Size.y;
    List.AddRectFilled(Corner, ImVec2(Corner.x + Size.x, Bottom), IM_COL32(0, 0, 0, 120));
    const int Frames = std::min(Log.Count(), GraphFrames);
    for (int Age = 0; Age < Frames; ++Age) {
        const TFrameRecord& Frame = Log.Back(Age);
        // Age 0 gets the rightmost column; with fewer than GraphFrames records the left side stays
        // empty.
        const float X = Corner.x + Size.x - float(Age + 1) * Scale;
        Bar(List, X, Scale, Bottom, Size.y, 0, Frame.DrawMs, DrawingColour);
        Bar(List, X, Scale, Bottom, Size.y, Frame.DrawMs, Frame.PhysicsMs, PhysicsColour);
    }
    const float TargetY = Bottom - Size.y * TargetMs / GraphMs;
    List.AddLine(ImVec2(Corner.x, TargetY), ImVec2(Corner.x + Size.x, TargetY), TargetColour, Scale);
    ImGui::TextColored(ImColor(DrawingColour), "drawing");
    ImGui::SameLine();
    ImGui::TextColored(ImColor(PhysicsColour), "physics");
    ImGui::SameLine();
    ImGui::TextUnformatted("line: 16.7 ms, top: 50 ms");
}

// The panel being built.
TPanelRect PanelRect() {
    // Reads the current window, so it must be called between the panel's Begin and End.
    const ImVec2 Corner = ImGui::GetWindowPos();
    const ImVec2 Size = ImGui::GetWindowSize();
    return {Corner.x, Corner.y, Size.x, Size.y};
}

}  // namespace

void TTolvernPanels::Draw(const TTolvernSim& Sim, TPanelsShown& Shown, float Seconds, std::uint32_t Width,
                          std::uint32_t Height) {
    FShownSeconds += Seconds;
    Gui.BeginFrame(Width, Height, Seconds);
    if (FShownSeconds < HintSeconds && !Shown.Help && !Shown.Status) DrawHint();
    // Cleared first, so a closed panel leaves no old rectangle behind.
    HelpRect = StatusRect = TPanelRect();
    if (Shown.Help) DrawHelp(Shown.Help);
    if (Shown.Status) DrawStatus(Sim, Shown.Status);
    Gui.EndFrame();
}

void TTolvernPanels::DrawHint() const {
    const ImGuiViewport& Screen = *ImGui::GetMainViewport();
    // The pivot (1, 0) pins the window's top right corner 8 pixels in from the edge, so wider text
    // grows to the left.
    ImGui::SetNextWindowPos(ImVec2(Screen.Size.x - 8, 8), ImGuiCond_Always, ImVec2(1, 0));
    ImGui::SetNextWindowBgAlpha(0.5f);
    ImGui::Begin("hint", nullptr, PanelFlags | ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs);
    ImGui::TextUnformatted("F1 keys \xc2\xb7 F2 timings");
    ImGui::End();
}

void TTolvernPanels::DrawHelp(bool& Open) {
    ImGui::SetNextWindowPos(ImVec2(8, 8));
    ImGui::Begin("Keys and mouse (F1)", &Open, PanelFlags);
    // EndTable is owed only when BeginTable returned true, while End is owed for every Begin.
    if (ImGui::BeginTable("keys", 2)) {
        for (const TKeyHelp& Key : KeyHelp) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(Key.Keys);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(Key.Action);
        }
        ImGui::EndTable();
    }
    HelpRect = PanelRect();
    ImGui::End();
}

void TTolvernPanels::DrawStatus(const TTolvernSim& Sim, bool& Open) {
    const ImGuiViewport& Screen = *ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(Screen.Size.x - 8, 8), ImGuiCond_Always, ImVec2(1, 0));
    ImGui::Begin("Status (F2)", &Open, PanelFlags);
    // Must run before the loop reads the lines; while the panel is closed Text keeps its old ones.
    Text.Build(Sim);
    for (int Line = 0; Line < TStatusText::LineCount; ++Line) ImGui::TextUnformatted(Text.Line(Line));
    FrameGraph(Sim.Log());
    StatusRect = PanelRect();
    ImGui::End();
}
