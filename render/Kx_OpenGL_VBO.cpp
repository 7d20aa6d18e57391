// Interleaved vertex buffers, each with the vertex array recording its layout.
#include "render/Kx_OpenGL.h"

TOGL_VBO::TOGL_VBO(TVertexAttribs Attribs, GLsizei Size, const void* Data, GLenum Usage)
    : Attribs(Attribs), Size(Size) {
    glGenVertexArrays(1, &VAO);
    Bind();
    glGenBuffers(1, &Buffer);
    glBindBuffer(GL_ARRAY_BUFFER, Buffer);
    glBufferData(GL_ARRAY_BUFFER, Size, Data, Usage);
    SetupAttribs(Attribs);
}

TOGL_VBO::~TOGL_VBO() {
    if (Buffer != 0) glDeleteBuffers(1, &Buffer);
    if (VAO != 0) glDeleteVertexArrays(1, &VAO);
}

void TOGL_VBO::Bind() { glBindVertexArray(VAO); }

std::unique_ptr<TOGL_VBO> CreateVBO(TVertexAttribs Attribs, GLsizei Size, const void* Data,
                                    GLenum Usage) {
    return std::make_unique<TOGL_VBO>(Attribs, Size, Data, Usage);
}
