// The global context and the routines around it: the engine's wiring, the
// only code of this layer that reaches for the global instances.
#include "platform/Kx_Timer.h"
#include "render/Kx_OpenGL.h"

std::unique_ptr<TOGL> OGL;

void CreateOGL(double ZNear, double ZFar, double FOV) {
    FreeOGL();
    OGL = std::make_unique<TOGL>(ZNear, ZFar, FOV, *Timer);
}

void FreeOGL() { OGL.reset(); }

bool OGLReady() { return OGL && OGL->IsActive(); }

void ResizeOGL(GLint Width, GLint Height) {
    if (OGLReady()) OGL->Resize(Width, Height);
}
