#pragma once
// Which keys are held down, by Windows virtual-key code, so that the frame can
// poll a key instead of reacting to messages.
#include <array>
#include <cstdint>
#include <memory>

class TKx_Input {
public:
    void KeyDown(std::uint16_t Key) { FKeys[Key] = true; }
    void KeyUp(std::uint16_t Key) { FKeys[Key] = false; }
    bool IsKeyDown(std::uint16_t Key) const { return FKeys[Key]; }

private:
    // One entry per 16-bit code, so no code needs a range test.
    std::array<bool, 65536> FKeys{};
};

extern std::unique_ptr<TKx_Input> Input;
