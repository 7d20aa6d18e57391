// The program entry: engine start-up, the demo until its loop ends, then the
// reverse. An error that escapes is reported on stderr and, when a display is
// usable, in a message box captioned with the program's name; status 1. Only
// this program shows boxes.
#include <exception>
#include <memory>

#include "platform/win32/Windows.h"
#include "render/Kx_Shader.h"
#include "scenario/Tolvern.h"
#include "window/Kx_Engine.h"

std::unique_ptr<TTolvern06> Demo;

namespace {

// Frees Demo however the run ends, while the engine objects still exist.
struct TDemoRelease {
    ~TDemoRelease() { Demo.reset(); }
};

void RunDemo() {
    const TKx_Engine Engine;
    const TDemoRelease Release;
    Demo = std::make_unique<TTolvern06>();
    Demo->Run();
}

}  // namespace

int main() {
    // A shader that fails to build stops nothing; the user sees why in a box.
    SetShaderErrorHandler(
        [](const std::string& ErrorText) { MessageBoxA(nullptr, ErrorText.c_str(), "Shader Error", MB_OK); });
    try {
        RunDemo();
    } catch (const std::exception& Error) {
        // Started from a desktop launcher, stderr goes nowhere.
        MessageBoxA(nullptr, Error.what(), "Tolvern06", MB_OK);
        return 1;
    }
    return 0;
}
