// Shader files as text: the lines that reach the compiler and the vertex
// inputs that get bound before linking.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "render/Kx_Shader.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string WithoutLineEnds(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// A UTF-8 byte-order mark at the start is dropped on the way.
std::string WithoutByteOrderMark(const std::string& text) {
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

// Every line ends in CR LF, and nothing but the line ends changed.
void CheckJoined(const std::string& text, const std::string& joined) {
    Check(text.empty() == joined.empty());
    Check(joined.empty() || joined.compare(joined.size() - 2, 2, "\r\n") == 0);
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '\r') Check(i + 1 < joined.size() && joined[i + 1] == '\n');
        if (joined[i] == '\n') Check(i > 0 && joined[i - 1] == '\r');
    }
    Check(WithoutLineEnds(text) == WithoutLineEnds(joined));
}

bool IsIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream stream(text);
    const std::string joined = JoinedWithCRLF(stream);
    CheckJoined(WithoutByteOrderMark(text), joined);
    for (const std::string& name : VertexInputNames(joined)) Check(IsIdentifier(name));
    return 0;
}
