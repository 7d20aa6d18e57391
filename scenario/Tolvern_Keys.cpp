/*
 * Carries input events to the view and the simulation, and sets up a grid of lights in random
 * colours. TakeInput records an event and passes it to ApplyInput, which updates the held keys and
 * the camera before the simulation gets the same event.
 */
#include <chrono>
#include <random>

#include "platform/win32/Windows.h"
#include "scenario/Tolvern.h"
#include "scene/Kx_Camera.h"
#include "scene/Kx_Lighting.h"
#include "window/Kx_Window.h"

namespace {

// Letters and main-row digits are their upper-case character codes.
constexpr std::uint16_t KeyEscape = VK_ESCAPE;
constexpr std::uint16_t KeyQ = 'Q';
constexpr std::uint16_t KeyL = 'L';

}  // namespace

// (n / 255) * 0.4 + 0.2 for a random n in 0..254.
float TTolvern06::RandomChannel() {
    // N stops at 254, so a channel runs from 0.2 to about 0.598.
    const long double N = std::uniform_int_distribution<int>(0, 254)(FRandom);
    return static_cast<float>(N / 255 * 0.4L + 0.2L);
}

void TTolvern06::OnKey(std::uint16_t Key) {
    OnViewKey(Key);
    FSim.OnSimulationKey(Key);
}

// The commands that change only what is shown: end, wire display, lights, panels.
void TTolvern06::OnViewKey(std::uint16_t Key) {
    if (Key == KeyEscape) Window->Stop();
    if (Key == KeyQ) FWireframe = !FWireframe;
    if (Key == KeyL) SetupLights();
    if (Key == VK_F1) FShown.Help = !FShown.Help;
    if (Key == VK_F2) FShown.Status = !FShown.Status;
}

void TTolvern06::ApplyInput(const TInputEvent& Event) {
    if (Event.Kind == TInputKind::KeyDown) FKeys.KeyDown(Event.Key);
    if (Event.Kind == TInputKind::KeyUp) {
        FKeys.KeyUp(Event.Key);
        // View commands act on release, so the repeats of a held key cannot toggle them back and
        // forth.
        OnViewKey(Event.Key);
    }
    if (Event.Kind == TInputKind::Turn) Camera->Turn(Event.Yaw, Event.Pitch, OGL->FOV);
    FSim.ApplyInput(Event);
}

void TTolvern06::TakeInput(const TInputEvent& Event) {
    if (FRecorder) FRecorder->Input(Event);
    ApplyInput(Event);
}

void TTolvern06::SeedRandom() { SeedRandom(ClockSeed()); }

std::uint32_t ClockSeed() {
    // The cast keeps the low 32 bits of the tick count, the ones that change fastest.
    return static_cast<std::uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

void TTolvern06::SetupLights() {
    constexpr int GridSide = 4;
    constexpr float Spacing = 25.0f;
    Lighting->Clear();
    for (int I = 0; I < GridSide * GridSide; ++I) {
        const float Row = static_cast<float>(I / GridSide);
        const float Column = static_cast<float>(I % GridSide);
        // Subtracting 1.5 centres the grid on the origin: I = 6 is row 1, column 2, at (-12.5, 10,
        // 12.5).
        TKx_Light* Light = Lighting->Add({(Row - 1.5f) * Spacing, 10.0f, (Column - 1.5f) * Spacing});
        Light->Ambient = {0, 0, 0};
        // Each draw advances FRandom, so this order decides which colours a seed gives.
        const float Red = RandomChannel();
        const float Green = RandomChannel();
        const float Blue = RandomChannel();
        Light->Diffuse = {Red, Green, Blue};
        Light->Attenuation = {1.0f, 0.03f, 0.00032f};
    }
}
