// The matrix stack: order, empty pops, growth in steps of ten, self-pushes.
#include <gtest/gtest.h>

#include "math/Kx_Stack.h"

namespace {

// A matrix whose every element tells which one it is.
TMatrix4 Numbered(float base) {
    // Numbered(2) runs from 2.00 to 2.15, so both a wrong matrix and a shifted element show. Equal
    // bases go through the same arithmetic, which is why the tests can compare exactly.
    TMatrix4 m;
    for (int i = 0; i < 16; ++i) m[i] = base + i * 0.01f;
    return m;
}

TEST(KxStack, PopsInReverseOrderThenIdentity) {
    TKx_Stack stack;
    // Popping an empty stack is allowed: it gives the identity, keeps the count at zero instead of
    // going below, and allocates nothing.
    EXPECT_EQ(stack.Pop(), IdentityMatrix);
    EXPECT_EQ(stack.Count(), 0);
    EXPECT_EQ(stack.Capacity(), 0);

    stack.Push(Numbered(1));
    stack.Push(Numbered(2));
    EXPECT_EQ(stack.Pop(), Numbered(2));
    EXPECT_EQ(stack.Pop(), Numbered(1));
    EXPECT_EQ(stack.Pop(), IdentityMatrix);
    EXPECT_EQ(stack.Count(), 0);
}

TEST(KxStack, GrowsInStepsOfTenKeepingContents) {
    TKx_Stack stack;
    for (int i = 0; i < 10; ++i) stack.Push(Numbered(i));
    EXPECT_EQ(stack.Capacity(), 10);
    stack.Push(Numbered(10));
    EXPECT_EQ(stack.Count(), 11);
    EXPECT_EQ(stack.Capacity(), 20);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(stack.Items()[i], Numbered(i)) << i;

    const TMatrix4* storage = stack.Items();
    // Clear(false) forgets the matrices but keeps room for 20, which the next 20 pushes fill
    // exactly; Clear(true) further down gives up the storage too.
    stack.Clear(false);
    EXPECT_EQ(stack.Count(), 0);
    EXPECT_EQ(stack.Capacity(), 20);
    for (int i = 0; i < 20; ++i) stack.Push(Numbered(i));
    EXPECT_EQ(stack.Items(), storage) << "pushes within capacity must reuse the storage";
    EXPECT_EQ(stack.Pop(), Numbered(19));

    stack.Clear(true);
    EXPECT_EQ(stack.Count(), 0);
    EXPECT_EQ(stack.Capacity(), 0);
    EXPECT_EQ(stack.Pop(), IdentityMatrix);
}

TEST(KxStack, PushOfOwnElementSurvivesGrowth) {
    // Each full stack pushes its own bottom element, which the growth moves.
    for (int full : {10, 20, 30}) {
        TKx_Stack stack;
        for (int i = 0; i < full; ++i) stack.Push(Numbered(i));
        ASSERT_EQ(stack.Count(), stack.Capacity());
        // The argument lies in the storage that this push outgrows, so its value must be taken
        // before the old block goes. With full = 10 the pops give Numbered(0), then Numbered(9),
        // the former top.
        stack.Push(stack.Items()[0]);
        EXPECT_EQ(stack.Capacity(), full + 10);
        EXPECT_EQ(stack.Pop(), Numbered(0)) << full;
        EXPECT_EQ(stack.Pop(), Numbered(full - 1)) << full;
    }
}

}  // namespace
