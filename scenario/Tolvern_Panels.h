#pragma once
// The demo's on-screen panels: a start-up hint, the keys (F1), and the status
// with a graph of frame times (F2). Drawn over the finished scene.
#include "scenario/simulation/Tolvern_Status.h"
#include "window/Kx_Gui.h"

class TTolvernSim;

// The hint shows this long after the first frame.
constexpr float HintSeconds = 5.0f;
// Frames the graph shows, newest on the right.
constexpr int GraphFrames = 300;

// Which panels are open; F1 and F2 toggle them, their close boxes clear them.
struct TPanelsShown {
    bool Help = false;
    bool Status = false;
};

// Where a panel was last drawn, in window pixels from the top left; all 0 when it was not.
struct TPanelRect {
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;
};

class TTolvernPanels {
public:
    // Seconds since the last frame; the window's client size.
    void Draw(const TTolvernSim& Sim, TPanelsShown& Shown, float Seconds, std::uint32_t Width,
              std::uint32_t Height);

    TKx_Gui Gui;
    // The status lines last drawn.
    TStatusText Text;
    TPanelRect HelpRect;
    TPanelRect StatusRect;

private:
    float FShownSeconds = 0;

    void DrawHint() const;
    void DrawHelp(bool& Open);
    void DrawStatus(const TTolvernSim& Sim, bool& Open);
};
