#include "platform/win32/Win32_Profile.h"

#include "platform/win32/Win32_File.h"
#include "platform/win32/Win32_Names.h"

#include <ini.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct TLookup {
    std::string_view section;
    std::string_view key;
    std::string value;
    bool found = false;
};

struct TLineSource {
    std::FILE* file;
    const TLookup* lookup;
};

bool IsBlank(int c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) { return Win32SameName(Trimmed(a), Trimmed(b)); }

// The profile rules separate a key from its value by '=' only; inih also
// takes ':'. Sections and comments stay; any other line stays only when an
// '=' comes before any ':' (a name with a ':' in it never names a key the
// program reads).
bool KeepLine(const char* line) {
    if (line[0] == '[' || line[0] == ';' || line[0] == '#') return true;
    const char* separator = std::strpbrk(line, "=:");
    return !separator || *separator == '=';
}

// fgets for inih with three differences. A line too long for the parser's
// buffer reads as a blank line: cut, its value would be wrong, and split, its
// tail would parse as a line of its own. Leading blanks are dropped, so an
// indented key is a key, not a continuation of the value before it. And a
// line with ':' before any '=' reads as a blank line.
char* ReadLine(char* line, int size, void* stream) {
    auto& source = *static_cast<TLineSource*>(stream);
    if (source.lookup->found) return nullptr;
    int c = std::getc(source.file);
    if (c == EOF) return nullptr;
    int length = 0;
    bool tooLong = false;
    for (; c != EOF && c != '\n'; c = std::getc(source.file)) {
        if (length == 0 && IsBlank(c)) continue;
        if (length < size - 1)
            line[length++] = char(c);
        else
            tooLong = true;
    }
    line[tooLong ? 0 : length] = '\0';
    if (!KeepLine(line)) line[0] = '\0';
    return line;
}

int OnValue(void* user, const char* section, const char* name, const char* value) {
    auto& lookup = *static_cast<TLookup*>(user);
    if (!lookup.found && SameName(section, lookup.section) && SameName(name, lookup.key)) {
        lookup.value = value;
        lookup.found = true;
    }
    return 1;
}

bool Find(TLookup& lookup, const char* fileName) {
    std::string unreadable;
    // Read line by line in constant memory, so any size will do.
    const TFile file = OpenRegularFile(fileName, UINTMAX_MAX, unreadable);
    if (!file) return false;
    TLineSource source{file.get(), &lookup};
    ini_parse_stream(ReadLine, &source, OnValue, &lookup);
    return lookup.found;
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* lpDefault,
                               char* returnedString, DWORD size, const char* fileName) {
    if (!returnedString || size == 0) return 0;
    std::string_view text = lpDefault ? lpDefault : "";
    TLookup lookup;
    if (section && key && fileName) {
        lookup.section = section;
        lookup.key = key;
        if (Find(lookup, fileName)) text = lookup.value;
    }
    const DWORD length = DWORD(std::min<std::size_t>(text.size(), size - 1));
    std::memcpy(returnedString, text.data(), length);
    returnedString[length] = '\0';
    return length;
}
