#pragma once
// Dear ImGui on the window's context: its own context, fed from the
// window's mouse messages, drawn after the scene with the library's OpenGL 2
// backend. The stock SDL backend would need SDL's events, which stay inside
// the platform layer; the window's messages carry all it needs here. The
// OpenGL 3 backend refills one vertex buffer for each panel, and the
// software rasterizer then finishes the frame's earlier drawing before it
// can: client-side arrays cost a third as much there.
#include <cstdint>

struct ImGuiContext;

class TKx_Gui {
public:
    // Needs the window's context current.
    TKx_Gui();
    ~TKx_Gui();
    TKx_Gui(const TKx_Gui&) = delete;
    TKx_Gui& operator=(const TKx_Gui&) = delete;

    void MouseMove(std::int32_t X, std::int32_t Y);
    // 0 left, 1 right.
    void MouseButton(int Button, bool Down);
    // Whether the cursor is over a panel (or dragging one).
    bool WantsMouse() const;

    // Starts a UI frame for a client area of Width x Height, Seconds after the last one.
    void BeginFrame(std::uint32_t Width, std::uint32_t Height, float Seconds);
    // Draws what the frame built on the current framebuffer.
    void EndFrame();

private:
    ImGuiContext* FContext;
};
