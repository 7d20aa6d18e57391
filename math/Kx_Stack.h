#pragma once
// A last-in, first-out stack of matrices that keeps its storage between
// frames, so steady-state pushes allocate nothing.
#include <memory>

#include "math/VectorGeometry.h"

class TKx_Stack {
public:
    TKx_Stack();
    TKx_Stack(const TKx_Stack&) = delete;
    TKx_Stack& operator=(const TKx_Stack&) = delete;

    // M may be an element of this stack's own storage.
    void Push(const TMatrix4& M);
    // The top matrix, removed; the identity when the stack is empty.
    TMatrix4 Pop();
    void Clear(bool ReleaseStorage);

    int Count() const { return FCount; }
    // Matrices the storage holds; grows in steps of 10.
    int Capacity() const { return FCapacity; }
    // The stored matrices, bottom first (Count of them on the stack).
    const TMatrix4* Items() const { return FItems.get(); }

private:
    void Grow();

    std::unique_ptr<TMatrix4[]> FItems;
    int FCount = 0;
    int FCapacity = 0;
};
