#pragma once
// A visible window with the rendering context on it, for tests that draw
// and read back. Tests fail (never skip) when no display or context is had.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/Kx_Timer.h"
#include "platform/win32/Windows.h"
#include "render/Kx_OpenGL.h"
#include "render/Kx_Shader.h"
#include "tests/saved_globals.h"

// Message boxes recorded instead of shown.
struct TRecordedBoxes {
    TRecordedBoxes() {
        SetMessageBoxHandler([this](const std::string& text, const std::string& caption, UINT) {
            Texts.push_back(text);
            Captions.push_back(caption);
            return IDOK;
        });
    }
    ~TRecordedBoxes() { SetMessageBoxHandler({}); }
    std::vector<std::string> Texts;
    std::vector<std::string> Captions;
};

// Shader errors recorded as the programs' handler would show them.
struct TRecordedShaderErrors {
    TRecordedShaderErrors() {
        SetShaderErrorHandler([this](const std::string& text) { Texts.push_back(text); });
    }
    ~TRecordedShaderErrors() { SetShaderErrorHandler({}); }
    std::vector<std::string> Texts;
};

inline const char* TestWindowClass = "GLTestWindow";

inline HWND MakeTestWindow(int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = TestWindowClass;
        registered = RegisterClassA(&wc) != 0;
    }
    return CreateWindowExA(0, TestWindowClass, "GL test", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

using TPixel = std::array<int, 4>;

// One RGBA pixel of the given buffer, rows counted from the bottom.
inline TPixel ReadPixel(GLenum buffer, int x, int y) {
    std::array<GLubyte, 4> rgba{};
    glReadBuffer(buffer);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// OGL with a context on a fresh window of Width x Height.
class GLContextTest : public GlobalsTest {
public:
    static constexpr int Width = 160;
    static constexpr int Height = 120;

protected:
    void SetUp() override {
        Timer = std::make_unique<TKx_Timer>();
        Wnd = MakeTestWindow(Width, Height);
        ASSERT_NE(Wnd, nullptr) << "no window: these tests need an X display";
        CreateOGL(0.1, 4000.0, 45.0);
        OGL->CreateContext(Wnd, UsualPixelFormat(), Width, Height, 0);
        ASSERT_TRUE(OGLReady());
    }
    void TearDown() override {
        FreeOGL();
        if (Wnd) DestroyWindow(Wnd);
    }

    HWND Wnd = nullptr;
    TRecordedBoxes Boxes;
    TRecordedShaderErrors ShaderErrors;
};
