#pragma once
// The engine's global instances, taken away when a test begins and put back
// when it ends, so that every test starts from the same empty engine and none
// sees what another left.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Kx_Input.h"
#include "platform/Kx_Timer.h"
#include "render/Kx_OpenGL.h"
#include "scene/Kx_Camera.h"
#include "scene/Kx_Lighting.h"
#include "window/Kx_Window.h"

class TSavedGlobals {
public:
    // The instances become empty.
    TSavedGlobals();
    // Frees what the test left (the context before the window, the timer last), puts
    // everything back and gives the performance counter back its real clock.
    ~TSavedGlobals();
    TSavedGlobals(const TSavedGlobals&) = delete;
    TSavedGlobals& operator=(const TSavedGlobals&) = delete;

private:
    std::unique_ptr<TOGL> FOGL;
    std::unique_ptr<TKx_Window> FWindow;
    std::unique_ptr<TKx_Camera> FCamera;
    std::unique_ptr<TKx_Input> FInput;
    std::unique_ptr<TKx_Lighting> FLighting;
    std::unique_ptr<TKx_Timer> FTimer;
};

// A test that touches the globals: they are its own for its duration.
class GlobalsTest : public ::testing::Test {
private:
    TSavedGlobals FSaved;
};
