#pragma once
// Where a world point shows in a Width x Height view, in pixels from the top left.
#include <array>

#include "math/VectorGeometry.h"

inline std::array<float, 2> PixelOf(const TMatrix4& View, const TMatrix4& Projection, const TVector3& World,
                                    float Width, float Height) {
    const TMatrix4 Clip = MultiplyMatrix(View, Projection);
    const float P[4] = {World.x, World.y, World.z, 1};
    float C[4] = {};
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column) C[Row] += Clip[Column * 4 + Row] * P[Column];
    return {(C[0] / C[3] + 1) / 2 * Width - 0.5f, (1 - C[1] / C[3]) / 2 * Height - 0.5f};
}
