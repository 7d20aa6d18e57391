/*
 * Reads the demo's settings from a profile file and turns their text into 32-bit integers.
 * LoadSettings fetches each value through ReadInteger and ParseSettingValue; formations also pass
 * a range check in ReadMode. Text that doesn't parse becomes an empty optional on the way, and the
 * setting then keeps the value it came in with, independently of the others. ExecutableFolder
 * stands apart and asks the proc file system.
 */
#include "scenario/simulation/Tolvern_Settings.h"

#include "platform/win32/Win32_Profile.h"
#include "scenario/simulation/Tolvern_Formations.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace {

constexpr DWORD MaxValueLength = 2047;

// from_chars over the whole text, or nothing.
template <typename T>
std::optional<T> WholeNumber(std::string_view text, int base) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    // The stop test refuses trailing characters, as in "12x"; the error test refuses numbers that
    // don't fit T.
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<std::int32_t> ReadInteger(const std::string& fileName, const char* section, const char* key) {
    std::array<char, MaxValueLength + 1> text;
    GetPrivateProfileStringA(section, key, "", text.data(), DWORD(text.size()), fileName.c_str());
    return ParseSettingValue(text.data());
}

std::int32_t ReadMode(const std::string& fileName, const char* key, std::int32_t current) {
    const auto mode = ReadInteger(fileName, "modes", key);
    // A typo must not silently pick another formation.
    return mode && *mode >= 0 && *mode < FormationCount ? *mode : current;
}

}  // namespace

std::string ExecutableFolder() {
    std::error_code error;
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // "/opt/demo/run" gives "/opt/demo".
    const auto slash = path.rfind('/');
    return error || slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::optional<std::int32_t> ParseSettingValue(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Parsed as unsigned so that all 32 bits fit, and so that a sign after the prefix, as in
        // "0x-1", is refused.
        const auto bits = WholeNumber<std::uint32_t>(text.substr(2), 16);
        if (!bits) return std::nullopt;
        return static_cast<std::int32_t>(*bits);
    }
    // from_chars takes a minus sign but not a plus.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    // "+5" arrives here as "5", while "+-5" still has its plus and is refused.
    return WholeNumber<std::int32_t>(text, 10);
}

void LoadSettings(const std::string& fileName, TSettings& Settings) {
    Settings.FirstMode = ReadMode(fileName, "first", Settings.FirstMode);
    Settings.SecondMode = ReadMode(fileName, "second", Settings.SecondMode);
    Settings.SwitchDelay = ReadInteger(fileName, "main", "delay").value_or(Settings.SwitchDelay);
}
