// Instanced drawing: one buffer of matrices read once per instance.
#include <algorithm>

#include "render/Kx_OpenGL.h"

// Draws many copies of one indexed mesh, each placed by its own matrix. The constructor reserves
// room for a fixed number of matrices; each draw refills that buffer, has the vertex shader read
// it as a matrix attribute, and then returns the attribute to a constant identity. The matrix
// takes four consecutive attribute locations, so Location to Location + 3 must be free for it.
TOGL_Instances::TOGL_Instances(GLsizei Capacity)
    : FBytes(GLsizeiptr(Capacity) * GLsizeiptr(sizeof(TMatrix4))) {
    glGenBuffers(1, &FBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, FBuffer);
    glBufferData(GL_ARRAY_BUFFER, FBytes, nullptr, GL_STREAM_DRAW);
}

TOGL_Instances::~TOGL_Instances() {
    if (FBuffer != 0) glDeleteBuffers(1, &FBuffer);
}

bool TOGL_Instances::Supported() {
    const int version = epoxy_gl_version();
    if (version >= 33) return true;
    return epoxy_has_gl_extension("GL_ARB_instanced_arrays") &&
           (version >= 31 || epoxy_has_gl_extension("GL_ARB_draw_instanced"));
}

void TOGL_Instances::Draw(GLint Location, const TMatrix4* Matrices, GLsizei Count, GLint FirstIndex,
                          GLsizei IndexCount) {
    // A buffer built for 10 matrices draws 10 instances when asked for 15.
    Count = GLsizei(std::min(GLsizeiptr(Count), FBytes / GLsizeiptr(sizeof(TMatrix4))));
    if (Count <= 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, FBuffer);
    // A new store of the same size each time: the driver need not wait for
    // the last draw that read the old one, and can reuse its memory.
    glBufferData(GL_ARRAY_BUFFER, FBytes, nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(Count) * GLsizeiptr(sizeof(TMatrix4)), Matrices);
    for (GLuint column = 0; column < 4; ++column) {
        const GLuint index = GLuint(Location) + column;
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, 4, GL_FLOAT, GL_FALSE, sizeof(TMatrix4),
                              reinterpret_cast<const void*>(column * 4 * sizeof(float)));
        glVertexAttribDivisor(index, 1);
    }
    // The indices come from the vertex array the caller has bound; FirstIndex 6 becomes byte
    // offset 12.
    glDrawElementsInstanced(GL_TRIANGLES, IndexCount, GL_UNSIGNED_SHORT,
                            reinterpret_cast<const void*>(FirstIndex * sizeof(std::uint16_t)), Count);
    // Divisors and enabled arrays are state of the bound vertex array, so a later plain draw of
    // the same mesh would otherwise still fetch matrices from this buffer.
    for (GLuint column = 0; column < 4; ++column) {
        glVertexAttribDivisor(GLuint(Location) + column, 0);
        glDisableVertexAttribArray(GLuint(Location) + column);
    }
    ReadIdentity(Location);
}

// An attribute whose array is disabled takes this constant value, so the same shader can also draw
// without instancing.
void TOGL_Instances::ReadIdentity(GLint Location) {
    for (GLuint column = 0; column < 4; ++column)
        glVertexAttrib4fv(GLuint(Location) + column, IdentityMatrix.data() + 4 * column);
}
