// test.ini contents through the profile reader and the settings parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/Win32_Profile.h"
#include "scenario/simulation/Tolvern_Formations.h"
#include "scenario/simulation/Tolvern_Settings.h"
#include "tests/fuzz/fuzz_input_file.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The copy is cut to the buffer and always terminated, whatever the value.
void CheckProfileRead(const std::string& file, const char* section, const char* key) {
    for (DWORD size : {DWORD(1), DWORD(4), DWORD(2048)}) {
        std::string buffer(size + 1, '\x7f');
        const DWORD copied =
            GetPrivateProfileStringA(section, key, "none", buffer.data(), size, file.c_str());
        Check(copied < size);
        Check(std::strlen(buffer.c_str()) == copied);
        Check(buffer[size] == '\x7f');
    }
}

// A number that is accepted reads as the C library reads it.
void CheckParse(const std::string& text) {
    const auto value = ParseSettingValue(text);
    if (!value) return;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long long expected = hex ? static_cast<std::int32_t>(std::strtoull(text.c_str() + 2, nullptr, 16))
                                   : std::strtoll(text.c_str(), nullptr, 10);
    Check(*value == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFuzzInputFile input("test.ini");
    const std::string& file = input.Write(data, size);

    CheckProfileRead(file, "modes", "first");
    CheckProfileRead(file, "main", "delay");

    TSettings settings;
    LoadSettings(file, settings);
    Check(settings.FirstMode >= 0 && settings.FirstMode < FormationCount);
    Check(settings.SecondMode >= 0 && settings.SecondMode < FormationCount);

    CheckParse(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
