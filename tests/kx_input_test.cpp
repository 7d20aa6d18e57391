// The keyboard state: one flag per 16-bit key code.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Kx_Input.h"

namespace {

TEST(KeyboardState, EveryKeyStartsUp) {
    TKx_Input input;
    // The counter is wider than the key code: a 16-bit one would wrap from 65535 to 0 and the loop
    // would never end.
    for (std::uint32_t key = 0; key <= 0xFFFF; ++key)
        ASSERT_FALSE(input.IsKeyDown(static_cast<std::uint16_t>(key))) << key;
}

TEST(KeyboardState, PressAndReleaseTouchOnlyTheirKey) {
    for (std::uint16_t key : {std::uint16_t(0), std::uint16_t('W'), std::uint16_t(255), std::uint16_t(256),
                              std::uint16_t(65535)}) {
        SCOPED_TRACE(key);
        TKx_Input input;
        input.KeyDown('A');
        input.KeyDown(key);
        EXPECT_TRUE(input.IsKeyDown(key));
        input.KeyDown(key);  // a second press changes nothing
        // A key is a flag, not a count, so this one release undoes both presses; the release
        // further down finds the key already up.
        input.KeyUp(key);
        EXPECT_FALSE(input.IsKeyDown(key));
        EXPECT_TRUE(input.IsKeyDown('A')) << "other keys unaffected";
        input.KeyUp(key);
        EXPECT_FALSE(input.IsKeyDown(key));
    }
}

}  // namespace
