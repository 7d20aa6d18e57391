#pragma once
// The scene's point lights, packed sixteen at a time into the block that the
// lighting shader reads as "lightdata".
#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include "math/VectorGeometry.h"

// One point light; its five vectors are the light's 15-float shader block.
class TKx_Light {
public:
    explicit TKx_Light(const TVector3& APosition);

    TVector3 Position;
    TVector3 Attenuation;  // constant, linear, quadratic
    TVector3 Ambient;
    TVector3 Diffuse;
    TVector3 Specular;

    const float* Data() const { return &Position.x; }
};

constexpr int LightBlockFloats = 15;
constexpr int LightsPerBatch = 16;

class TKx_Lighting {
public:
    TKx_Lighting() = default;
    TKx_Lighting(const TKx_Lighting&) = delete;
    TKx_Lighting& operator=(const TKx_Lighting&) = delete;

    // The set owns the light; the pointer stays valid until Clear.
    TKx_Light* Add(const TVector3& Position);
    int32_t Count() const;
    int32_t BatchCount() const;
    int32_t BatchLightCount(int32_t Batch) const;
    // Copies the batch's lights into BatchData; slots without a light keep
    // what an earlier batch left there.
    const float* PackBatch(int32_t Batch);
    void Clear();

    std::array<float, LightBlockFloats * LightsPerBatch> BatchData{};

private:
    std::vector<std::unique_ptr<TKx_Light>> Lights;
};

extern std::unique_ptr<TKx_Lighting> Lighting;
