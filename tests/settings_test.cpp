/*
 * Checks how integer settings are parsed from text, how they are loaded from an ini file, and
 * which folder the executable reports as its own. The fixture's tests write a small ini into a
 * temporary folder, call LoadSettings on the fixture's settings and compare the three fields. A
 * load replaces only the fields it finds a valid value for, so what the settings held before the
 * call matters as much as the file.
 */
#include "scenario/simulation/Tolvern_Settings.h"
#include "tests/temp_folder.h"
#include "tests/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

TEST(ParseSettingValue, WholeIntegersOnly) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> expected;
    };
    // Hexadecimal may use all 32 bits, so 0xFFFFFFFF gives -1, while decimal must fit the signed
    // range and 2147483648 gives nothing. Leading zeros do not mean octal, and a sign cannot be
    // combined with 0x.
    const Case cases[] = {
        {"4", 4},
        {"0", 0},
        {"007", 7},
        {"+1", 1},
        {"-3", -3},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"0x4", 4},
        {"0X1f", 31},
        {"0x0000000000000001", 1},
        {"0x7FFFFFFF", 2147483647},
        {"0xFFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0x100000000", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"4x", std::nullopt},
        {"0x", std::nullopt},
        {"0x4g", std::nullopt},
        {"0x-1", std::nullopt},
        {"0x+1", std::nullopt},
        {"-0x4", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"--1", std::nullopt},
        {"1 2", std::nullopt},
        {"2.0", std::nullopt},
        {"1e3", std::nullopt},
        {"$10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, ParseSettingValue(c.text)) << '"' << c.text << '"';
}

class SettingsTest : public ::testing::Test {
protected:
    void SetAll(std::int32_t first, std::int32_t second, std::int32_t delay) {
        settings = {first, second, delay};
    }
    void Write(const std::string& content) { std::ofstream(file, std::ios::binary) << content; }
    void ExpectSettings(std::int32_t first, std::int32_t second, std::int32_t delay) {
        EXPECT_EQ(first, settings.FirstMode);
        EXPECT_EQ(second, settings.SecondMode);
        EXPECT_EQ(delay, settings.SwitchDelay);
    }

    TSettings settings;
    TTempFolder temp{"settings_test"};
    // Must stay below temp and above file: members are initialised in declaration order, and each
    // of these needs the one before it.
    const fs::path& folder = temp.Path();
    const std::string file = (folder / "test.ini").string();
};

TEST_F(SettingsTest, ReadsAllThree) {
    // All three values differ from the defaults 3, 2 and 7, so each must come from the file.
    Write("[modes]\nfirst=0x4\nsecond=0\n[main]\ndelay=-2\n");
    LoadSettings(file, settings);
    ExpectSettings(4, 0, -2);
}

TEST_F(SettingsTest, MissingFileKeepsTheDefaults) {
    LoadSettings((folder / "absent.ini").string(), settings);
    ExpectSettings(3, 2, 7);
}

TEST_F(SettingsTest, MissingOrBadKeysKeepTheCurrentValues) {
    // The default of each key is whatever the setting held before the read.
    SetAll(1, 4, 12);
    Write("[modes]\nsecond=abc\n[main]\ndelay=3\n");
    LoadSettings(file, settings);
    ExpectSettings(1, 4, 3);
}

TEST_F(SettingsTest, NamesIgnoreLetterCaseAndBlanks) {
    Write("[ MODES ]\n  First = 1 \n[Main]\nDELAY\t=\t0x10\n");
    LoadSettings(file, settings);
    ExpectSettings(1, 2, 16);
}

TEST_F(SettingsTest, FormationOutsideZeroToFourKeepsTheDefault) {
    for (const char* mode : {"5", "-1", "0x10", "2147483647"}) {
        // Set again on each pass, because the pass before has overwritten the delay.
        SetAll(3, 2, 7);
        Write(std::string("[modes]\nfirst=") + mode + "\nsecond=" + mode + "\n[main]\ndelay=" + mode + "\n");
        LoadSettings(file, settings);
        EXPECT_EQ(3, settings.FirstMode) << mode;
        EXPECT_EQ(2, settings.SecondMode) << mode;
        EXPECT_EQ(ParseSettingValue(mode), settings.SwitchDelay) << "delay takes any integer";
    }
}

TEST_F(SettingsTest, GarbageBinaryAndHugeFilesKeepTheDefaults) {
    std::mt19937 random(99);
    std::string binary(1 << 18, '\0');
    for (char& c : binary) c = char(random());
    const std::string huge(16 << 20, 'q');
    // The last text has good values but no section header, so its keys belong to neither section
    // and change nothing.
    for (const std::string& content : {binary, huge, std::string("first=4\nsecond=4\ndelay=4\n")}) {
        Write(content);
        LoadSettings(file, settings);
        ExpectSettings(3, 2, 7);
    }
}

TEST_F(SettingsTest, ShippedFileHoldsTheDefaults) {
    // Zeros differ from every expected value, so a key absent from the shipped file would show.
    SetAll(0, 0, 0);
    LoadSettings(std::string(SourceDir) + "/assets/test.ini", settings);
    ExpectSettings(3, 2, 7);
}

TEST(ExecutableFolder, IsTheFolderOfThisTestWithoutFinalSlash) {
    const std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE('/', folder.back());
    EXPECT_EQ(fs::canonical(fs::path(BinDir).parent_path() / "tests").string(), folder);
    EXPECT_TRUE(fs::exists(folder + "/settings_test"));
}

}  // namespace
