#pragma once
// Reading bodies back in the physics tests.
#include <array>

#include "physics/newton/Newton.h"
#include "render/VectorGeometry.h"

inline TMatrix4 MatrixOf(const NewtonBody* body)
{
    TMatrix4 m;
    NewtonBodyGetMatrix(body, m.data());
    return m;
}

inline std::array<float, 3> VelocityOf(const NewtonBody* body)
{
    std::array<float, 3> v;
    NewtonBodyGetVelocity(body, v.data());
    return v;
}

inline std::array<float, 3> OmegaOf(const NewtonBody* body)
{
    std::array<float, 3> w;
    NewtonBodyGetOmega(body, w.data());
    return w;
}
