#pragma once
// Names compare as Windows compares class, section and key names: ASCII
// letters without regard to case, everything else exactly.
#include <algorithm>
#include <string_view>

inline bool Win32SameName(std::string_view A, std::string_view B) {
    const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
    return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                      [&](char X, char Y) { return Lower(X) == Lower(Y); });
}
