/*
 * Reads the finished frame back from OpenGL as packed RGB and writes it out as a numbered PNG.
 */
#include "scenario/Tolvern_FrameSaver.h"

#include <cstdio>

#include "render/Kx_OpenGL.h"
#include "scenario/Tolvern_Texture.h"

TFrameSaver::TFrameSaver(const std::string& Folder, long Every) : FFolder(Folder), FEvery(Every) {}

std::string TFrameSaver::FileName(long Frame) const {
    char Name[32];
    std::snprintf(Name, sizeof Name, "/frame_%06ld.png", Frame);
    return FFolder + Name;
}

void TFrameSaver::Save(long Frame, std::int32_t Width, std::int32_t Height) {
    // With FEvery 30, frames 0, 30 and 60 pass.
    if (Frame % FEvery != 0 || Width <= 0 || Height <= 0) return;
    FPixels.resize(std::size_t{3} * std::size_t(Width) * std::size_t(Height));
    GLint Alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &Alignment);
    // Without this, the default alignment of 4 would pad a 5-pixel row from 15 bytes to 16 and
    // overrun FPixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Width, Height, GL_RGB, GL_UNSIGNED_BYTE, FPixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, Alignment);
    WritePngRgb(FileName(Frame), std::uint32_t(Width), std::uint32_t(Height), FPixels);
}
