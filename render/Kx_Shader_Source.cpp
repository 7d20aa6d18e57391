// Shader source text: line ends for the compiler, and the vertex inputs a
// source declares. Plain text work, apart from OpenGL.
#include "render/Kx_Shader.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

// Marks left where a conditional block opens and closes.
const char OpenMark = '\x01';
const char CloseMark = '\x02';

// The mark a directive line leaves: one for #if, #ifdef and #ifndef, one
// for #endif, none for the rest.
std::string DirectiveMark(const std::string& source, std::size_t hash) {
    std::size_t word = source.find_first_not_of(" \t", hash + 1);
    if (word == std::string::npos) return "";
    std::size_t end = word;
    while (end < source.size() && std::isalpha(static_cast<unsigned char>(source[end]))) ++end;
    const std::string name = source.substr(word, end - word);
    if (name == "if" || name == "ifdef" || name == "ifndef") return std::string(1, OpenMark);
    if (name == "endif") return std::string(1, CloseMark);
    return "";
}

// Comments and preprocessor lines out, so they cannot look like
// declarations; conditional directives leave their marks.
std::string WithoutCommentsAndDirectives(const std::string& source) {
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        if (lineStart && c == '#') out += DirectiveMark(source, i);
        if (source.compare(i, 2, "//") == 0 || (lineStart && c == '#')) {
            i = source.find_first_of("\r\n", i);
            if (i == std::string::npos) break;
            c = source[i];
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
            c = ' ';
        }
        out += c;
        if (c == '\r' || c == '\n')
            lineStart = true;
        else if (c != ' ' && c != '\t')
            lineStart = false;
    }
    return out;
}

struct TStatement {
    std::string Text;
    bool Conditional;  // inside a conditional block
};

// Statements at global scope, without their terminating ';'. A closing brace
// ends a function body or block, and whatever came before it.
std::vector<TStatement> GlobalStatements(const std::string& source) {
    std::vector<TStatement> statements;
    std::string current;
    int depth = 0;
    int conditionals = 0;
    for (char c : source) {
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth > 0 && --depth == 0) current.clear();
        } else if (depth == 0 && c == OpenMark) {
            ++conditionals;
        } else if (depth == 0 && c == CloseMark) {
            conditionals = std::max(conditionals - 1, 0);
        } else if (depth == 0 && c == ';') {
            statements.push_back({current, conditionals > 0});
            current.clear();
        } else if (depth == 0) {
            current += c;
        }
    }
    return statements;
}

// Scanned by hand: std::regex recurses once per matched character, and a long
// identifier in a shader file would overflow the stack.
bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

std::vector<std::string> Identifiers(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < text.size();) {
        if (!IsIdentifierStart(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && IsIdentifierChar(text[end])) ++end;
        names.push_back(text.substr(i, end - i));
        i = end;
    }
    return names;
}

// Each "layout", blanks, "(" up to the next ")" becomes one blank.
std::string WithoutLayoutQualifiers(const std::string& statement) {
    const std::string layout = "layout";
    std::string out;
    for (std::size_t i = 0; i < statement.size();) {
        std::size_t close = std::string::npos;
        if (statement.compare(i, layout.size(), layout) == 0) {
            const std::size_t open = statement.find_first_not_of(" \t\r\n\v\f", i + layout.size());
            if (open != std::string::npos && statement[open] == '(') close = statement.find(')', open);
        }
        if (close == std::string::npos) {
            out += statement[i++];
        } else {
            out += ' ';
            i = close + 1;
        }
    }
    return out;
}

// The names one input declaration declares: "in vec3 a, b[2]" gives a and b.
void AddDeclaredNames(const std::string& statement, std::vector<std::string>& names) {
    std::stringstream declarators(statement);
    std::string part;
    for (bool first = true; std::getline(declarators, part, ','); first = false) {
        part = part.substr(0, part.find_first_of("[="));
        std::vector<std::string> ids = Identifiers(part);
        if (!ids.empty()) names.push_back(first ? ids.back() : ids.front());
    }
}

bool IsInputDeclaration(const std::string& statement) {
    // A bracket before any '=' makes it a function prototype.
    if (statement.substr(0, statement.find('=')).find('(') != std::string::npos) return false;
    for (const std::string& word : Identifiers(statement))
        if (word == "in" || word == "attribute") return true;
    return false;
}

}  // namespace

std::optional<std::string> IncludedFileName(const std::string& Line) {
    const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\r'; };
    std::size_t At = 0;
    const auto SkipBlanks = [&] {
        while (At < Line.size() && Blank(Line[At])) ++At;
    };
    SkipBlanks();
    if (Line.compare(At, 1, "#") != 0) return std::nullopt;
    ++At;
    SkipBlanks();
    if (Line.compare(At, 7, "include") != 0) return std::nullopt;
    At += 7;
    SkipBlanks();
    if (Line.compare(At, 1, "\"") != 0) return std::nullopt;
    const std::size_t Close = Line.find('"', At + 1);
    if (Close == std::string::npos || Close == At + 1) return std::nullopt;
    const std::string Name = Line.substr(At + 1, Close - At - 1);
    At = Close + 1;
    SkipBlanks();
    if (At != Line.size()) return std::nullopt;
    return Name;
}

std::string JoinedWithCRLF(std::istream& Stream) {
    std::string text((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
    std::string joined;
    // Editors may start a UTF-8 file with a byte-order mark; the compiler takes none.
    std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        joined.append(text, start, end - start).append("\r\n");
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return joined;
}

TVertexInputs ScanVertexInputs(const std::string& Source) {
    TVertexInputs inputs;
    for (const TStatement& statement : GlobalStatements(WithoutCommentsAndDirectives(Source))) {
        std::string plain = WithoutLayoutQualifiers(statement.Text);
        if (!IsInputDeclaration(plain)) continue;
        AddDeclaredNames(plain, inputs.Names);
        inputs.Conditional = inputs.Conditional || statement.Conditional;
    }
    return inputs;
}

std::vector<std::string> VertexInputNames(const std::string& Source) {
    return ScanVertexInputs(Source).Names;
}
