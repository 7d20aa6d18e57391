/*
 * Keeps matrices in one growing array: Push makes room through Grow and fills the new top slot,
 * while Pop only lowers the count.
 */
#include "math/Kx_Stack.h"

#include <algorithm>

namespace {
const int GrowthStep = 10;
}

TKx_Stack::TKx_Stack() { Clear(true); }

void TKx_Stack::Push(const TMatrix4& M) {
    // M may live in the storage that Grow replaces.
    const TMatrix4 copy = M;
    Grow();
    FItems[FCount - 1] = copy;
}

TMatrix4 TKx_Stack::Pop() {
    if (FCount < 1) return IdentityMatrix;
    --FCount;
    return FItems[FCount];
}

void TKx_Stack::Clear(bool ReleaseStorage) {
    FCount = 0;
    if (!ReleaseStorage) return;
    FCapacity = 0;
    FItems.reset();
}

void TKx_Stack::Grow() {
    ++FCount;
    if (FCount <= FCapacity) return;
    FCapacity += GrowthStep;
    auto items = std::make_unique<TMatrix4[]>(FCapacity);
    // FCount already includes the new item, so one fewer is copied: the 11th push takes the
    // capacity from 10 to 20 and copies 10.
    std::copy(FItems.get(), FItems.get() + (FCount - 1), items.get());
    FItems = std::move(items);
}
