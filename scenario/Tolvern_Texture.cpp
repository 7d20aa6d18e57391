/*
 * Uploads a decoded PNG as an OpenGL texture and gives texture names a single owner.
 */
#include "scenario/Tolvern_Texture.h"

#include "render/Kx_OpenGL.h"

uint32_t LoadTexture(const std::string& FileName) {
    GLint MaxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &MaxSide);
    // Decoded before a name is generated, so a file that raises leaves no texture behind.
    const TBgrImage Image = ReadPngBgr(FileName, static_cast<uint32_t>(MaxSide));
    GLuint Name = 0;
    glGenTextures(1, &Name);
    glBindTexture(GL_TEXTURE_2D, Name);
    SetTexParams(GL_TEXTURE_2D, GL_REPEAT, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(Image.Width),
                 static_cast<GLsizei>(Image.Height), 0, GL_BGR, GL_UNSIGNED_BYTE, Image.Pixels.data());
    return Name;
}

TOGL_Texture& TOGL_Texture::operator=(TOGL_Texture&& Other) noexcept {
    // Without this check, self-assignment would delete the texture and keep nothing.
    if (this != &Other) {
        Reset();
        FName = Other.FName;
        Other.FName = 0;
    }
    return *this;
}

void TOGL_Texture::Reset() {
    if (FName != 0) glDeleteTextures(1, &FName);
    FName = 0;
}
