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
    if (IndexBuffer != 0) glDeleteBuffers(1, &IndexBuffer);
    if (Buffer != 0) glDeleteBuffers(1, &Buffer);
    if (VAO != 0) glDeleteVertexArrays(1, &VAO);
}

void TOGL_VBO::Bind() { glBindVertexArray(VAO); }

void TOGL_VBO::SetIndices(const std::uint16_t* Indices, GLsizei Count) {
    Bind();
    if (IndexBuffer == 0) glGenBuffers(1, &IndexBuffer);
    // The element buffer binding is part of the vertex array's state.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, IndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, Count * GLsizei(sizeof(std::uint16_t)), Indices, GL_STATIC_DRAW);
}

std::unique_ptr<TOGL_VBO> CreateVBO(TVertexAttribs Attribs, GLsizei Size, const void* Data, GLenum Usage) {
    return std::make_unique<TOGL_VBO>(Attribs, Size, Data, Usage);
}
