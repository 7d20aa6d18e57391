// Shader files of any size: finding the vertex inputs must not depend on the
// length of a single name or qualifier.
#include "render/Kx_Shader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Far beyond what a recursive matcher survives on an 8 MB stack.
const std::string Long(1 << 20, 'a');

TEST(VertexInputNames, LongNamesAndQualifiersAreScannedWithoutRecursion) {
    struct {
        std::string Source;
        std::vector<std::string> Names;
    } cases[] = {
        {"in vec3 " + Long + ";", {Long}},
        {"in vec3 p, " + Long + "[2];", {"p", Long}},
        {"layout(" + Long + ") in vec3 p;", {"p"}},
        {"layout (location = 0) in vec3 p;\nlayout(" + Long + " in vec3 q;", {"p"}},
        {"uniform vec3 " + Long + ";\nin vec3 last;", {"last"}},
    };
    for (const auto& c : cases) EXPECT_EQ(VertexInputNames(c.Source), c.Names) << c.Source.substr(0, 40);
}

}  // namespace

TEST(IncludedFileName, OnlyAWholeIncludeLineNamesAFile) {
    struct Case {
        std::string Line;
        std::optional<std::string> Name;
    };
    const Case cases[] = {
        {"#include \"lightsum.glsl\"", "lightsum.glsl"},
        {"  #  include\t\"a b.glsl\"  \r", "a b.glsl"},
        {"#include \"../up.glsl\"", "../up.glsl"},  // named, then refused by the loader
        {"#include <lightsum.glsl>", std::nullopt},
        {"#include \"\"", std::nullopt},
        {"#include \"open", std::nullopt},
        {"#include \"a.glsl\" // comment", std::nullopt},
        {"#included \"a.glsl\"", std::nullopt},
        {"// #include \"a.glsl\"", std::nullopt},
        {"#version 130", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(IncludedFileName(c.Line), c.Name) << '"' << c.Line << '"';
}
