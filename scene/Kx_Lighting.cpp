/*
 * Keeps a list of point lights and flattens it, one batch at a time, into a single float buffer.
 * Batches run from 0 to BatchCount() - 1, and BatchLightCount tells how many leading slots of a
 * packed batch are current. Each PackBatch overwrites the same buffer, so a batch must be used
 * before the next is packed.
 */
#include "scene/Kx_Lighting.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

// The shader block is the five vectors back to back; Data() relies on it.
static_assert(std::is_standard_layout<TKx_Light>::value, "a light must be plain data");
static_assert(sizeof(TKx_Light) == LightBlockFloats * sizeof(float), "a light is 15 packed floats");
static_assert(offsetof(TKx_Light, Position) == 0, "Data() points at Position");
static_assert(offsetof(TKx_Light, Specular) == 4 * sizeof(TVector3), "no gaps between the vectors");

std::unique_ptr<TKx_Lighting> Lighting;

TKx_Light::TKx_Light(const TVector3& APosition)
    : Position(APosition),
      Attenuation{1.0f, 0.09f, 0.032f},
      Ambient{0.05f, 0.05f, 0.05f},
      Diffuse{0.8f, 0.8f, 0.8f},
      Specular{1.0f, 1.0f, 1.0f} {}

TKx_Light* TKx_Lighting::Add(const TVector3& Position) {
    // Each light has its own heap allocation, so growth of the vector moves only the owning
    // pointers and addresses handed out earlier stay valid.
    Lights.push_back(std::make_unique<TKx_Light>(Position));
    return Lights.back().get();
}

int32_t TKx_Lighting::Count() const { return static_cast<int32_t>(Lights.size()); }

int32_t TKx_Lighting::BatchCount() const {
    const float Quotient = static_cast<float>(Count()) / LightsPerBatch;
    const auto Whole = static_cast<int32_t>(Quotient);
    // Rounds up: 32 lights give 2.0 and 2 batches, 33 give 2.0625 and 3, none give 0.
    return static_cast<float>(Whole) == Quotient ? Whole : Whole + 1;
}

int32_t TKx_Lighting::BatchLightCount(int32_t Batch) const {
    const int64_t Left = static_cast<int64_t>(Count()) - int64_t{LightsPerBatch} * Batch;
    // With 20 lights, batch 0 gives 16 and batch 1 gives 4; a batch past the end gives zero or
    // less, as there is no lower clamp.
    return static_cast<int32_t>(std::min<int64_t>(Left, LightsPerBatch));
}

const float* TKx_Lighting::PackBatch(int32_t Batch) {
    for (int Slot = 0; Slot < LightsPerBatch; ++Slot) {
        const int64_t Index = int64_t{LightsPerBatch} * Batch + Slot;
        if (Index < 0 || Index >= Count()) continue;
        const float* Block = Lights[static_cast<std::size_t>(Index)]->Data();
        std::copy(Block, Block + LightBlockFloats, BatchData.begin() + Slot * LightBlockFloats);
    }
    return BatchData.data();
}

void TKx_Lighting::Clear() { Lights.clear(); }
