#pragma once
// Every key and mouse action with what it does, for the help panel and --help.
#include <array>

struct TKeyHelp {
    const char* Keys;
    const char* Action;
};

extern const std::array<TKeyHelp, 14> KeyHelp;
