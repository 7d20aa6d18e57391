/*
 * Checks how a growing set of lights is split into batches of sixteen and how each batch is copied
 * into one shared float buffer. Most tests fill a set with lights marked by index, pack a batch
 * and compare the slots with the marks. Packing overwrites the same buffer each time, so the order
 * of PackBatch calls decides what it holds.
 */
#include <gtest/gtest.h>

#include <vector>

#include "scene/Kx_Lighting.h"

namespace {

// A light whose five vectors carry distinct values derived from its index,
// so a packed slot tells which light it came from.
TKx_Light* AddMarked(TKx_Lighting& Set, int I) {
    // Steps of 100 leave room for the 15 floats of a light: float 9 of light 7 is 709.
    const float Base = 100.0f * static_cast<float>(I);
    TKx_Light* Light = Set.Add({Base, Base + 1, Base + 2});
    Light->Attenuation = {Base + 3, Base + 4, Base + 5};
    Light->Ambient = {Base + 6, Base + 7, Base + 8};
    Light->Diffuse = {Base + 9, Base + 10, Base + 11};
    Light->Specular = {Base + 12, Base + 13, Base + 14};
    return Light;
}

void ExpectSlotHolds(const float* Data, int Slot, int LightIndex) {
    for (int F = 0; F < LightBlockFloats; ++F)
        EXPECT_EQ(Data[Slot * LightBlockFloats + F], 100.0f * static_cast<float>(LightIndex) + F)
            << "slot " << Slot << " float " << F;
}

}  // namespace

TEST(LightTest, NewLightHasCreationValuesInBlockOrder) {
    const TKx_Light Light({1, 2, 3});
    // Five vectors of three floats: position, attenuation, ambient, diffuse, specular. Data()
    // relies on them lying next to each other in this order.
    const std::vector<float> Expected = {1,     2,    3,    1.0f, 0.09f, 0.032f, 0.05f, 0.05f,
                                         0.05f, 0.8f, 0.8f, 0.8f, 1.0f,  1.0f,   1.0f};
    const std::vector<float> Block(Light.Data(), Light.Data() + LightBlockFloats);
    EXPECT_EQ(Block, Expected);
}

TEST(LightingTest, BatchCountsFollowSixteenPerBatch) {
    struct Case {
        int Lights, Batches;
        std::vector<int> PerBatch;
    };
    // The batch count is the light count divided by 16, rounded up, and the last batch takes the
    // rest: 100 lights give six full batches and one of 4.
    const Case Cases[] = {
        {0, 0, {}},       {1, 1, {1}},       {15, 1, {15}},        {16, 1, {16}},
        {17, 2, {16, 1}}, {32, 2, {16, 16}}, {33, 3, {16, 16, 1}}, {100, 7, {16, 16, 16, 16, 16, 16, 4}},
    };
    for (const Case& C : Cases) {
        TKx_Lighting Set;
        for (int I = 0; I < C.Lights; ++I) Set.Add({0, 0, 0});
        EXPECT_EQ(Set.Count(), C.Lights);
        ASSERT_EQ(Set.BatchCount(), C.Batches) << C.Lights << " lights";
        for (int B = 0; B < C.Batches; ++B)
            EXPECT_EQ(Set.BatchLightCount(B), C.PerBatch[B]) << C.Lights << " lights, batch " << B;
    }
}

TEST(LightingTest, SecondBatchOverwritesOnlyItsOwnSlots) {
    TKx_Lighting Set;
    for (int I = 0; I < 17; ++I) AddMarked(Set, I);

    const float* Data = Set.PackBatch(0);
    EXPECT_EQ(Data, Set.BatchData.data());
    for (int Slot = 0; Slot < 16; ++Slot) ExpectSlotHolds(Data, Slot, Slot);

    Data = Set.PackBatch(1);
    // Light 16 lands in slot 0, while slots 1 to 15 still hold batch 0. Only the first
    // BatchLightCount slots belong to the batch just packed.
    ExpectSlotHolds(Data, 0, 16);
    for (int Slot = 1; Slot < 16; ++Slot) ExpectSlotHolds(Data, Slot, Slot);
}

TEST(LightingTest, PackedBlockIsASnapshot) {
    TKx_Lighting Set;
    TKx_Light* Light = AddMarked(Set, 0);
    Set.PackBatch(0);
    Light->Diffuse = {-1, -1, -1};
    ExpectSlotHolds(Set.BatchData.data(), 0, 0);
    Set.PackBatch(0);
    // Float 9 is the first diffuse value of slot 0, after three vectors of three.
    EXPECT_EQ(Set.BatchData[9], -1.0f);
}

// Callers keep the pointers Add returns, so growth must not move existing lights.
TEST(LightingTest, LightsKeepTheirAddressWhileTheSetGrows) {
    TKx_Lighting Set;
    std::vector<TKx_Light*> Added;
    for (int I = 0; I < 200; ++I) Added.push_back(AddMarked(Set, I));
    for (int I = 0; I < 200; ++I) EXPECT_EQ(Added[I]->Position.x, 100.0f * static_cast<float>(I));
}

TEST(LightingTest, ClearStartsOverAtLightZero) {
    TKx_Lighting Set;
    for (int I = 0; I < 20; ++I) AddMarked(Set, I);
    Set.PackBatch(1);
    Set.Clear();
    EXPECT_EQ(Set.Count(), 0);
    EXPECT_EQ(Set.BatchCount(), 0);

    AddMarked(Set, 7);
    EXPECT_EQ(Set.BatchCount(), 1);
    EXPECT_EQ(Set.BatchLightCount(0), 1);
    ExpectSlotHolds(Set.PackBatch(0), 0, 7);
}

TEST(LightingTest, PackingABatchBeyondTheLightsReadsNothing) {
    TKx_Lighting Set;
    AddMarked(Set, 1);
    Set.PackBatch(0);
    const auto Before = Set.BatchData;
    // One light makes only batch 0, so both indices are out of range and must leave the buffer
    // unchanged.
    Set.PackBatch(5);
    Set.PackBatch(-1);
    EXPECT_EQ(Set.BatchData, Before);
}

TEST(LightingTest, GlobalSetIsEmptyUntilStartUpCreatesIt) { EXPECT_EQ(Lighting, nullptr); }
