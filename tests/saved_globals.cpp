/*
 * Parks the engine's global owners in members for a test's lifetime and moves them back
 * afterwards.
 */
#include "tests/saved_globals.h"

#include "platform/win32/Win32_Counter.h"

TSavedGlobals::TSavedGlobals()
    : FOGL(std::move(OGL)),
      FWindow(std::move(Window)),
      FCamera(std::move(Camera)),
      FInput(std::move(Input)),
      FLighting(std::move(Lighting)),
      FTimer(std::move(Timer)) {}

TSavedGlobals::~TSavedGlobals() {
    // Move assignment deletes whatever the global held, so statement order is teardown order.
    OGL = std::move(FOGL);
    Window = std::move(FWindow);
    Camera = std::move(FCamera);
    Input = std::move(FInput);
    Lighting = std::move(FLighting);
    Timer = std::move(FTimer);
    ResetPerformanceClock();
}
