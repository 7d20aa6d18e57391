#pragma once
// The demo started from the built runtime folder, up to its main loop, for
// tests that draw its frames on a real context (needs an X display).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "scenario/Tolvern.h"
#include "tests/saved_globals.h"
#include "tests/test_paths.h"
#include "window/Kx_Engine.h"
#include "window/Kx_Window.h"

class StartedDemoTest : public GlobalsTest {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (run under xvfb-run)";
        Demo.Start();
        ASSERT_TRUE(OGL && Window) << "no context";
    }

    // What the last DrawScene presented, rows from the bottom. Mesa's
    // software swap copies the back buffer to the window and keeps it, so
    // it still holds the frame.
    static std::vector<std::uint8_t> Presented() {
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<std::uint8_t> Pixels(std::size_t(OGL->Width) * std::size_t(OGL->Height) * 3);
        glReadPixels(0, 0, OGL->Width, OGL->Height, GL_RGB, GL_UNSIGNED_BYTE, Pixels.data());
        return Pixels;
    }

    std::vector<std::uint8_t> Draw() {
        Demo.DrawScene();
        return Presented();
    }

    TKx_Engine Engine;
    TTolvern06 Demo{BinDir};
};
