// The engine alone: a full-screen window whose idle turns the rendering
// context's built-in test scene, until Escape or a close request.
#include <iostream>

#include "render/Kx_OpenGL.h"
#include "window/Kx_Engine.h"
#include "window/Kx_Window.h"

namespace {

// The context goes before its window, also when opening fails.
struct TSceneOwner {
    TSceneOwner() { CreateOGL(0.1, 4000, 45); }
    ~TSceneOwner() {
        FreeOGL();
        Window.reset();
    }
};

void RunTestScene() {
    TKx_Engine engine;
    TSceneOwner scene;
    OpenWindow(" Tolvern 06", 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
               UsualPixelFormat());
    Window->OnKeyUp = [](std::uint16_t key) {
        if (key == VK_ESCAPE) Window->Stop();
    };
    Window->Run();
}

}  // namespace

int main() {
    try {
        RunTestScene();
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
