// Textures to draw into.
#include "render/Kx_OpenGL.h"

#include <algorithm>
#include <string>

#include "platform/Kx_Error.h"

// Makes a texture that can be rendered into, with a framebuffer of its own. The constructor puts
// the caller's texture and draw framebuffer bindings back, while BindForDrawing and AddMipmaps
// leave theirs changed. Draw level 0 first, then call AddMipmaps to derive the smaller levels;
// that also gives them storage, so that BindForDrawing can select them.
TOGL_RenderTarget::TOGL_RenderTarget(GLsizei Width, GLsizei Height, GLenum Format)
    : FWidth(Width), FHeight(Height) {
    GLint previousTexture = 0, previousFramebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGenTextures(1, &FTexture);
    glBindTexture(GL_TEXTURE_2D, FTexture);
    SetTexParams(GL_TEXTURE_2D, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR, GL_FALSE);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(Format), Width, Height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glGenFramebuffers(1, &FFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, FFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, FTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousFramebuffer));
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // The destructor does not run for an object whose constructor throws, so both names are
        // freed here.
        Release();
        throw EKxError("TOGL_RenderTarget.Create: status = " + std::to_string(status));
    }
}

TOGL_RenderTarget::~TOGL_RenderTarget() { Release(); }

void TOGL_RenderTarget::Release() {
    if (FFramebuffer != 0) glDeleteFramebuffers(1, &FFramebuffer);
    if (FTexture != 0) glDeleteTextures(1, &FTexture);
    FFramebuffer = 0;
    FTexture = 0;
}

void TOGL_RenderTarget::BindForDrawing(GLint Level) const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, FFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, FTexture, Level);
    // Each level halves the size but never goes below 1: 256 by 64 at level 7 is 2 by 1.
    glViewport(0, 0, std::max(FWidth >> Level, 1), std::max(FHeight >> Level, 1));
}

void TOGL_RenderTarget::AddMipmaps(GLint Levels) {
    // Stops once the longer side reaches 1: 256 by 64 with Levels 20 gives 9 levels, 0 to 8. The
    // maximum level is set before generating because glGenerateMipmap fills nothing beyond it.
    FLevels = 1;
    while (FLevels < Levels && (std::max(FWidth, FHeight) >> FLevels) > 0) ++FLevels;
    glBindTexture(GL_TEXTURE_2D, FTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, FLevels - 1);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}
