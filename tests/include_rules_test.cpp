// The layers of the source tree, checked on the files themselves: each unit
// includes only what its layer may use, and the libraries that only some
// layers may touch (SDL and X11, OpenGL, Bullet, Dear ImGui, ODE) stay in those layers. A
// wrong include fails here, naming the file, the line and the rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/test_paths.h"

namespace fs = std::filesystem;

namespace {

// The layers from the floor up, one folder each; a layer may include its own
// and those below it, except where Uses narrows that. A file belongs to the
// layer of the deepest folder that holds it.
enum class TLayer { Win32, Platform, Math, Physics, Render, Scene, Window, Simulation, Demo, Bench };

const char* const Folder[] = {"platform/win32", "platform", "math",   "physics",
                              "render",         "scene",    "window", "scenario/simulation",
                              "scenario",       "bench"};

const char* Name(TLayer Layer) { return Folder[int(Layer)]; }

// Layers that may use less than everything below them.
const std::map<TLayer, std::set<TLayer>> Uses = {
    {TLayer::Math, {TLayer::Math}},
    {TLayer::Physics, {TLayer::Physics, TLayer::Math}},
    {TLayer::Simulation,
     {TLayer::Simulation, TLayer::Physics, TLayer::Math, TLayer::Platform, TLayer::Win32}},
};

bool MayUse(TLayer User, TLayer Used) {
    const auto Narrowed = Uses.find(User);
    if (Narrowed != Uses.end()) return Narrowed->second.count(Used) > 0;
    return Used <= User;
}

// Libraries by the start of their header names, and the layers that may include them.
struct TLibraryRule {
    const char* Library;
    std::vector<std::string> Headers;
    std::set<TLayer> Layers;
};

const TLibraryRule LibraryRules[] = {
    {"SDL and X11", {"SDL", "X11/", "GL/glx"}, {TLayer::Win32}},
    {"OpenGL",
     {"epoxy/", "GL/"},
     {TLayer::Win32, TLayer::Render, TLayer::Scene, TLayer::Window, TLayer::Demo, TLayer::Bench}},
    {"Bullet",
     {"bt", "Bullet", "LinearMath/", "BulletCollision/", "BulletDynamics/"},
     {TLayer::Physics, TLayer::Bench}},
    {"Dear ImGui", {"imgui", "backends/imgui"}, {TLayer::Window, TLayer::Demo, TLayer::Bench}},
    // A peer the benchmarks compare with, nothing more.
    {"ODE", {"ode/"}, {TLayer::Bench}},
};

bool IsSource(const fs::path& Path) { return Path.extension() == ".h" || Path.extension() == ".cpp"; }

std::optional<TLayer> LayerOf(const std::string& Relative) {
    std::optional<TLayer> Deepest;
    std::size_t Length = 0;
    for (int Layer = 0; Layer <= int(TLayer::Bench); ++Layer) {
        const std::string Prefix = std::string(Folder[Layer]) + "/";
        if (Relative.rfind(Prefix, 0) == 0 && Prefix.size() > Length) {
            Deepest = TLayer(Layer);
            Length = Prefix.size();
        }
    }
    return Deepest;
}

struct TInclude {
    int Line;
    std::string Target;
    bool Quoted;  // "..." (ours) rather than <...>
};

std::vector<TInclude> Includes(const fs::path& File) {
    std::vector<TInclude> Found;
    std::ifstream In(File);
    std::string Text;
    for (int Line = 1; std::getline(In, Text); ++Line) {
        const std::size_t Hash = Text.find_first_not_of(" \t");
        if (Hash == std::string::npos || Text.compare(Hash, 1, "#") != 0) continue;
        const std::size_t Word = Text.find_first_not_of(" \t", Hash + 1);
        if (Word == std::string::npos || Text.compare(Word, 7, "include") != 0) continue;
        const std::size_t Open = Text.find_first_of("\"<", Word + 7);
        if (Open == std::string::npos) continue;
        const std::size_t Close = Text.find(Text[Open] == '"' ? '"' : '>', Open + 1);
        if (Close != std::string::npos)
            Found.push_back({Line, Text.substr(Open + 1, Close - Open - 1), Text[Open] == '"'});
    }
    return Found;
}

std::vector<std::string> SourceFiles() {
    std::vector<std::string> Files;
    for (const char* Top : {"platform", "math", "physics", "render", "scene", "window", "scenario", "bench"})
        for (const auto& Entry : fs::recursive_directory_iterator(fs::path(SourceDir) / Top))
            if (Entry.is_regular_file() && IsSource(Entry.path()))
                Files.push_back(fs::relative(Entry.path(), SourceDir).generic_string());
    std::sort(Files.begin(), Files.end());
    return Files;
}

}  // namespace

TEST(IncludeRules, EverySourceFileBelongsToALayer) {
    const std::vector<std::string> Files = SourceFiles();
    ASSERT_GT(Files.size(), 40u) << "the source tree was not found at " << SourceDir;
    for (const std::string& File : Files)
        EXPECT_TRUE(LayerOf(File)) << File << " is in no layer: add its folder to Folder";
}

TEST(IncludeRules, EachFileIncludesOnlyWhatItsLayerMayUse) {
    for (const std::string& File : SourceFiles()) {
        const std::optional<TLayer> User = LayerOf(File);
        if (!User) continue;
        for (const TInclude& Include : Includes(fs::path(SourceDir) / File)) {
            const std::string Where =
                File + ":" + std::to_string(Include.Line) + " includes " + Include.Target;
            if (Include.Quoted) {
                const std::optional<TLayer> Used = LayerOf(Include.Target);
                ASSERT_TRUE(Used) << Where << ", which is in no layer";
                EXPECT_TRUE(MayUse(*User, *Used)) << Where << ": the " << Name(*User)
                                                  << " layer may not use the " << Name(*Used) << " layer";
                continue;
            }
            for (const TLibraryRule& Rule : LibraryRules)
                for (const std::string& Header : Rule.Headers) {
                    if (Include.Target.rfind(Header, 0) == 0) {
                        EXPECT_TRUE(Rule.Layers.count(*User))
                            << Where << ": " << Rule.Library << " is not for the " << Name(*User) << " layer";
                    }
                }
        }
    }
}

namespace {

// The engine's global instances are the programs' wiring: below the demo and
// the benchmarks, only the units that make them and the routines the engine
// gives around them use them; everything else is handed what it works on.
const std::set<std::string> Wiring = {"render/Kx_OpenGL_Global.cpp", "window/Kx_Window_Global.cpp",
                                      "window/Kx_Engine.cpp", "window/testscene_main.cpp"};

bool MayUseGlobals(const std::string& File, TLayer Layer) {
    return Layer == TLayer::Demo || Layer == TLayer::Bench || Wiring.count(File) > 0;
}

bool IsNameChar(char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_'; }

// Whether Code uses one of the global instances: dereferences it, calls
// through it, takes its pointer, resets or assigns it. A member or a name of
// another scope spelled the same (x.Timer, x->Camera, ns::Input) is not one.
bool UsesAGlobal(const std::string& Code) {
    for (const char* Global : {"OGL", "Window", "Camera", "Input", "Timer", "Lighting"}) {
        const std::string Name = Global;
        for (std::size_t At = Code.find(Name); At != std::string::npos; At = Code.find(Name, At + 1)) {
            const std::size_t End = At + Name.size();
            const char Before = At > 0 ? Code[At - 1] : ' ';
            if (IsNameChar(Before) || Before == ':' || Before == '.' || Before == '>') continue;
            if (End < Code.size() && IsNameChar(Code[End])) continue;
            if (Before == '*') return true;
            const std::size_t Next = Code.find_first_not_of(" \t", End);
            if (Next == std::string::npos) continue;
            const std::string Rest = Code.substr(Next);
            for (const char* Use : {"->", ".get(", ".reset("})
                if (Rest.rfind(Use, 0) == 0) return true;
            if (Rest[0] == '=' && Rest.rfind("==", 0) != 0) return true;
        }
    }
    return false;
}

}  // namespace

TEST(IncludeRules, OnlyTheWiringUsesTheGlobalInstances) {
    for (const std::string& File : SourceFiles()) {
        const std::optional<TLayer> Layer = LayerOf(File);
        if (!Layer || MayUseGlobals(File, *Layer)) continue;
        std::ifstream In(fs::path(SourceDir) / File);
        std::string Text;
        for (int Line = 1; std::getline(In, Text); ++Line)
            EXPECT_FALSE(UsesAGlobal(Text.substr(0, Text.find("//"))))
                << File << ":" << Line << " uses a global instance: " << Text;
    }
}

TEST(IncludeRules, TheRulesThemselves) {
    // What the layer drawing promises, spelled out once.
    EXPECT_TRUE(MayUse(TLayer::Demo, TLayer::Window));
    EXPECT_TRUE(MayUse(TLayer::Window, TLayer::Scene));
    EXPECT_TRUE(MayUse(TLayer::Render, TLayer::Platform));
    EXPECT_FALSE(MayUse(TLayer::Render, TLayer::Scene)) << "nothing below uses what is above it";
    EXPECT_FALSE(MayUse(TLayer::Simulation, TLayer::Render)) << "the simulation knows no OpenGL";
    EXPECT_FALSE(MayUse(TLayer::Simulation, TLayer::Window)) << "and no window";
    EXPECT_FALSE(MayUse(TLayer::Physics, TLayer::Platform)) << "physics uses math only";
    EXPECT_FALSE(MayUse(TLayer::Win32, TLayer::Platform)) << "platform/win32 is the floor";
    EXPECT_FALSE(MayUse(TLayer::Window, TLayer::Simulation)) << "nothing includes the scenario";
    EXPECT_FALSE(MayUseGlobals("render/Kx_Shader.cpp", TLayer::Render))
        << "the engine is handed what it uses";
    EXPECT_FALSE(MayUseGlobals("scenario/simulation/Tolvern_Cycle.cpp", TLayer::Simulation));
    EXPECT_TRUE(MayUseGlobals("scenario/Tolvern06.cpp", TLayer::Demo)) << "the program wires them";
    for (const char* Use :
         {"OGL->Resize(1, 1);", "f(*Timer);", "Input.get()", "Camera.reset();", "Window = nullptr;"})
        EXPECT_TRUE(UsesAGlobal(Use)) << Use;
    for (const char* NotAUse : {"x.Timer->Update();", "p->Camera->Turn();", "TKx_Input Input;", "Input == x",
                                "const TKx_Timer& Clock", "OGLReady()"})
        EXPECT_FALSE(UsesAGlobal(NotAUse)) << NotAUse;
}
