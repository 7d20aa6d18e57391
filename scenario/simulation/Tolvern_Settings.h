#pragma once
// The demo's three settings and the file they come from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TSettings {
    // Formation at start and one side of the automatic switch.
    std::int32_t FirstMode = 3;
    // The other side of the automatic switch.
    std::int32_t SecondMode = 2;
    // Seconds between automatic switches; 0 or less rebuilds every frame.
    std::int32_t SwitchDelay = 7;
};

// Folder of the running executable, without the final "/"; empty if unknown.
std::string ExecutableFolder();

// A whole 32-bit integer: decimal with an optional sign, or 0x/0X and up to
// 32 bits of hex digits (taken as a bit pattern, so 0xFFFFFFFF is -1).
std::optional<std::int32_t> ParseSettingValue(std::string_view text);

// Reads [modes] first, [modes] second and [main] delay. A missing file or key,
// a value that is not an integer, or a formation outside 0..4 keeps the
// setting's current value.
void LoadSettings(const std::string& fileName, TSettings& Settings);
