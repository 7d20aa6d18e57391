#pragma once
// A world for each physics test, and reading bodies back.
#include <gtest/gtest.h>

#include <array>

#include "math/VectorGeometry.h"
#include "physics/newton/Newton.h"

// The demo's step.
constexpr float Step = 1.0f / 60;

// A test with a fresh world of its own, freed after everything the test made.
class WorldTest : public ::testing::Test {
protected:
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) NewtonUpdate(world.get(), Step);
    }

    TNewtonWorldOwner world{NewtonCreate()};
};

inline TMatrix4 MatrixOf(const NewtonBody* body) {
    TMatrix4 m;
    NewtonBodyGetMatrix(body, m.data());
    return m;
}

inline std::array<float, 3> VelocityOf(const NewtonBody* body) {
    std::array<float, 3> v;
    NewtonBodyGetVelocity(body, v.data());
    return v;
}

inline std::array<float, 3> OmegaOf(const NewtonBody* body) {
    std::array<float, 3> w;
    NewtonBodyGetOmega(body, w.data());
    return w;
}
