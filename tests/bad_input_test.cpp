// Every file the demo reads, damaged in each way a user could damage it,
// against the real program: it goes on with defaults, goes on after the
// "Shader Error" box, or ends with status 1 and a message naming the file
// (on stderr and in a box).
// Missing files are covered by e2e_test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>

#include "tests/demo_process.h"

using namespace demo_process;

namespace {

enum class TDamage { Empty, Truncated, Huge, Binary, Folder, Fifo, Device };
enum class TOutcome { Runs, ShaderErrorBoxThenRuns, FailsNamingTheFile };

const char* Name(TDamage Damage) {
    const char* Names[] = {"empty", "truncated", "huge", "binary", "a folder", "a FIFO", "a device"};
    return Names[static_cast<int>(Damage)];
}

std::string Read(const fs::path& File) {
    std::ifstream In(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
}

// Runs as root in CI, where no permission bits stop a read: a folder, a FIFO
// or a device in the file's place is the unreadable file.
void Damage(const fs::path& File, TDamage How) {
    const std::string Shipped = Read(File);
    std::string Content;
    switch (How) {
    case TDamage::Empty: break;
    case TDamage::Truncated: Content = Shipped.substr(0, Shipped.size() / 2); break;
    case TDamage::Huge:
        // One 16 MB line after the shipped content.
        Content = Shipped + std::string(16 << 20, 'a');
        break;
    case TDamage::Binary: {
        std::mt19937 Random(6);
        for (int i = 0; i < 65536; ++i) Content += static_cast<char>(Random() & 0xFF);
        break;
    }
    case TDamage::Folder:
        fs::remove(File);
        fs::create_directory(File);
        return;
    // Reading either would never end: a FIFO without a writer, /dev/zero.
    case TDamage::Fifo:
        fs::remove(File);
        ASSERT_EQ(mkfifo(File.c_str(), 0600), 0);
        return;
    case TDamage::Device:
        fs::remove(File);
        fs::create_symlink("/dev/zero", File);
        return;
    }
    std::ofstream(File, std::ios::binary | std::ios::trunc) << Content;
}

struct TCase {
    const char* File;
    TDamage How;
    TOutcome Expected;
};

std::ostream& operator<<(std::ostream& Out, const TCase& Case) {
    return Out << Case.File << " " << Name(Case.How);
}

class BadInputTest : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { AssertDisplayReachable(); }

    void Press(const std::string& Window, const std::string& Key) {
        // Without a window manager, keys go to the window under the pointer.
        Shell("xdotool mousemove --window " + Window + " 5 5 key " + Key);
    }

    void ExpectRunsUntilEscape(TDemo& Demo) {
        const std::string Window = Demo.Window(DemoWindowName);
        ASSERT_FALSE(Window.empty()) << "no demo window; stderr: " << Demo.Stderr();
        std::this_thread::sleep_for(1s);
        EXPECT_FALSE(Demo.Ended()) << Demo.Stderr();
        EXPECT_TRUE(VisibleWindowsNamed("Shader Error").empty());
        Press(Window, "Escape");
        EXPECT_EQ(Demo.WaitExit(30s), 0) << Demo.Stderr();
    }

    TRuntimeFolder Folder;
};

TEST_P(BadInputTest, EndsClearlyOrGoesOn) {
    const TCase& Case = GetParam();
    const fs::path File = Folder.Path / Case.File;
    Damage(File, Case.How);
    TDemo Demo(Folder.Path);

    switch (Case.Expected) {
    case TOutcome::Runs:
        ExpectRunsUntilEscape(Demo);
        EXPECT_EQ(Demo.Stderr(), "");
        break;
    case TOutcome::ShaderErrorBoxThenRuns: {
        const std::string Box = Demo.Window("Shader Error");
        ASSERT_FALSE(Box.empty()) << "no \"Shader Error\" box; stderr: " << Demo.Stderr();
        ClickTheButton(Box);
        ASSERT_TRUE(WaitFor([] { return VisibleWindowsNamed("Shader Error").empty(); }, 60s));
        ExpectRunsUntilEscape(Demo);
        break;
    }
    case TOutcome::FailsNamingTheFile: {
        const std::string Box = Demo.Window(ErrorBoxName);
        ASSERT_FALSE(Box.empty()) << "no \"" << ErrorBoxName << "\" box; stderr: " << Demo.Stderr();
        TypeInto(Box, "Return");
        EXPECT_EQ(Demo.WaitExit(60s), 1);
        EXPECT_NE(Demo.Stderr().find(File.string()), std::string::npos) << Demo.Stderr();
        break;
    }
    }
}

std::vector<TCase> Cases() {
    struct TFileOutcomes {
        const char* File;
        TOutcome Broken;      // empty, truncated, binary
        TOutcome Huge;        // the shipped content and one very long line
        TOutcome Unreadable;  // a folder, a FIFO, a device: no regular file
    };
    const TFileOutcomes Files[] = {
        // Settings that cannot be read keep their defaults.
        {"test.ini", TOutcome::Runs, TOutcome::Runs, TOutcome::Runs},
        // What is no regular file is no shader file: the pair does not exist and nothing
        // is compiled. A shader file of 16 MB is past the size any shader has.
        {"shaders/lighting.vglsl", TOutcome::ShaderErrorBoxThenRuns, TOutcome::FailsNamingTheFile,
         TOutcome::Runs},
        {"shaders/lighting.fglsl", TOutcome::ShaderErrorBoxThenRuns, TOutcome::FailsNamingTheFile,
         TOutcome::Runs},
        // Bytes after the image's end are not read.
        {"textures/white.png", TOutcome::FailsNamingTheFile, TOutcome::Runs, TOutcome::FailsNamingTheFile},
        {"textures/crate0_diffuse.png", TOutcome::FailsNamingTheFile, TOutcome::Runs,
         TOutcome::FailsNamingTheFile},
    };
    std::vector<TCase> All;
    for (const TFileOutcomes& F : Files) {
        for (TDamage How : {TDamage::Empty, TDamage::Truncated, TDamage::Binary})
            All.push_back({F.File, How, F.Broken});
        All.push_back({F.File, TDamage::Huge, F.Huge});
        for (TDamage How : {TDamage::Folder, TDamage::Fifo, TDamage::Device})
            All.push_back({F.File, How, F.Unreadable});
    }
    return All;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, BadInputTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& Info) {
                             std::string Id = std::string(Info.param.File) + "_" + Name(Info.param.How);
                             for (char& C : Id)
                                 if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
                             return Id;
                         });

}  // namespace
