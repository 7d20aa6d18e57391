/*
 * Checks GetPrivateProfileStringA against small INI files that the fixture writes to a temporary
 * folder and reads back with the default "dflt". That word appears in none of the files, so
 * getting it back means that no value was found. A table covers the parsing rules; the later tests
 * cover missing files, null arguments, buffer limits, very long or random content and files that
 * are not regular. Tests that check truncation or zero sizes call the function directly, because
 * Read supplies a large buffer of its own.
 */
#include "platform/win32/Win32_Profile.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // read follows. Opening replaces the earlier content, and binary mode keeps "\r\n" and NUL
    // bytes exactly as given.
    void Write(const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

    // Reads [section] key with a default of "dflt", as the settings do.
    std::string Read(const char* section, const char* key, const std::string& fileName) {
        // The '#' filling makes a missing terminator visible: strlen would then run on past the
        // returned length.
        std::string buffer(2048, '#');
        const DWORD length = GetPrivateProfileStringA(section, key, "dflt", buffer.data(),
                                                      DWORD(buffer.size()), fileName.c_str());
        EXPECT_EQ(std::strlen(buffer.c_str()), length);
        buffer.resize(length);
        return buffer;
    }
    std::string Read(const char* section, const char* key) { return Read(section, key, file); }

    // Must stay ahead of the next two members: folder refers into it and file is built from
    // folder, and members are initialised in order of declaration.
    TTempFolder temp{"profile_test"};
    const fs::path& folder = temp.Path();
    const std::string file = (folder / "test.ini").string();
};

struct ProfileCase {
    const char* name;
    // A std::string rather than a char pointer, so that a case can carry NUL bytes; such a case
    // passes its length explicitly, 29 in the one below.
    std::string content;
    const char* expected;  // value of [modes] first
};

// Each content is a whole file. In "colon before the equals sign", for example, the first key is
// "first:x", which is not "first", so the search goes on to the next line and gives "4". An
// expected "dflt" means not found, while "" means found but empty.
const ProfileCase Cases[] = {
    {"plain", "[modes]\nfirst=4\n", "4"},
    {"letter case of names", "[MoDeS]\nFIRST=4\n", "4"},
    {"blanks around names and values", "[ modes ]\n  first \t=   4 \t\n", "4"},
    {"first occurrence wins", "[modes]\nfirst=1\nFirst=2\n", "1"},
    {"no final newline", "[modes]\nfirst=4", "4"},
    {"CRLF lines", "[modes]\r\nfirst=4\r\n", "4"},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF[modes]\nfirst=4\n", "4"},
    {"comments", "; first=9\n[modes]\n;first=8\nfirst=4 ; the wall\n", "4"},
    {"indented key after another key", "[modes]\nsecond=2\n   first=4\n", "4"},
    {"equals sign inside the value", "[modes]\nfirst=a=b\n", "a=b"},
    {"empty value is a value", "[modes]\nfirst=\n", ""},
    {"key of another section", "[main]\nfirst=4\n", "dflt"},
    {"key before any section", "first=4\n[modes]\nsecond=2\n", "dflt"},
    {"section name is not a prefix", "[modesx]\nfirst=4\n[mode]\nfirst=5\n", "dflt"},
    {"key name is not a prefix", "[modes]\nfirstly=4\nfirs=5\n", "dflt"},
    {"section switches back", "[modes]\nsecond=2\n[main]\ndelay=1\n[modes]\nfirst=4\n", "4"},
    {"NUL byte ends the line", std::string("[modes]\nfi\0rst=9\nfirst=4\0xyz\n", 29), "4"},
    {"empty file", "", "dflt"},
    {"colon is no separator", "[modes]\nfirst:9\nfirst=4\n", "4"},
    {"colon alone", "[modes]\nfirst:9\n", "dflt"},
    {"colon before the equals sign", "[modes]\nfirst:x=9\nfirst=4\n", "4"},
    {"colon inside the value", "[modes]\nfirst=a:b\n", "a:b"},
};

TEST_F(ProfileTest, ReadsFirstOfModesByTheWindowsRules) {
    for (const ProfileCase& c : Cases) {
        // All cases share one path, so a reader that held on to the previous case's content would
        // fail here.
        Write(c.content);
        EXPECT_EQ(c.expected, Read("modes", "first")) << c.name;
    }
}

TEST_F(ProfileTest, MissingFileOrFolderGivesTheDefault) {
    EXPECT_EQ("dflt", Read("modes", "first", (folder / "absent.ini").string()));
    // The folder "no" is never created, so here the path itself is missing and not just the file.
    EXPECT_EQ("dflt", Read("modes", "first", (folder / "no" / "test.ini").string()));
    // A folder opens but cannot be read.
    EXPECT_EQ("dflt", Read("modes", "first", folder.string()));
}

TEST_F(ProfileTest, NullNamesGiveTheDefault) {
    Write("[modes]\nfirst=4\n");
    // Windows would list section or key names for a null name; here both calls must give the
    // default although the key exists.
    EXPECT_EQ("dflt", Read(nullptr, "first"));
    EXPECT_EQ("dflt", Read("modes", nullptr));
}

TEST_F(ProfileTest, ResultIsCutToTheBufferAndAlwaysTerminated) {
    Write("[modes]\nfirst=123456\n");
    struct Case {
        DWORD size;
        const char* expected;
    };
    // The size counts the terminator: "123456" needs 7, size 6 leaves room for "12345" and returns
    // 5, and size 1 holds the terminator alone and returns 0.
    for (const Case& c :
         {Case{8, "123456"}, Case{7, "123456"}, Case{6, "12345"}, Case{2, "1"}, Case{1, ""}}) {
        char buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(std::strlen(c.expected),
                  GetPrivateProfileStringA("modes", "first", "dflt", buffer, c.size, file.c_str()));
        EXPECT_STREQ(c.expected, buffer) << "size " << c.size;
        // Bytes from c.size onwards lie outside the size that was passed, so they must still hold
        // the filling.
        for (DWORD n = c.size; n < sizeof buffer; ++n)
            EXPECT_EQ('#', buffer[n]) << "wrote past the buffer, size " << c.size;
    }
}

TEST_F(ProfileTest, DefaultIsCutTooAndNullDefaultIsEmpty) {
    char buffer[4] = "###";
    // No file has been written in this test, so the default is used: four bytes hold "def" and the
    // terminator.
    EXPECT_EQ(3u, GetPrivateProfileStringA("modes", "first", "default", buffer, 4, file.c_str()));
    EXPECT_STREQ("def", buffer);
    // The buffer still holds "def" from the call above, so an empty result proves that a
    // terminator was written.
    EXPECT_EQ(0u, GetPrivateProfileStringA("modes", "first", nullptr, buffer, 4, file.c_str()));
    EXPECT_STREQ("", buffer);
}

TEST_F(ProfileTest, ZeroSizeWritesNothing) {
    char buffer[2] = "#";
    // With size 0 not even the terminator fits, so the byte must stay as it was.
    EXPECT_EQ(0u, GetPrivateProfileStringA("modes", "first", "dflt", buffer, 0, file.c_str()));
    EXPECT_EQ('#', buffer[0]);
    EXPECT_EQ(0u, GetPrivateProfileStringA("modes", "first", "dflt", nullptr, 8, file.c_str()));
}

// The parser reads a line into a fixed buffer; whatever its size, a long line
// must neither yield a cut value nor leave a tail that reads as a key.
TEST_F(ProfileTest, LongLinesNeverLeakAKeyOrACutValue) {
    // The filler moves "first=9" along the line, from offset 6 up to 1098, so that a split can
    // fall at many different places.
    for (std::size_t fill = 1; fill < 1100; fill += 7) {
        Write("[modes]\nnote=" + std::string(fill, 'x') + "first=9\nfirst=4\n");
        ASSERT_EQ("4", Read("modes", "first")) << "filler of " << fill;
        // If the final x were cut off, trimming the blanks would leave "4", a believable but wrong
        // value. Only the default or the complete value is accepted.
        Write("[modes]\nfirst=4" + std::string(fill, ' ') + "x\n");
        const std::string value = Read("modes", "first");
        ASSERT_TRUE(value == "dflt" || value == "4" + std::string(fill, ' ') + "x")
            << "filler of " << fill << " gave '" << value << "'";
    }
}

TEST_F(ProfileTest, HugeFileIsReadToTheEnd) {
    std::string content;
    // Every one of these sections has its own "first", so a reader that ignored section names
    // would return "0" from the first of them.
    for (int i = 0; i < 200000; ++i)
        content += "[other" + std::to_string(i) + "]\nfirst=" + std::to_string(i) + "\n";
    // A line of 1 MiB stands before the wanted section, and the last line has no newline.
    content += std::string(1 << 20, 'z') + "\n[modes]\nfirst=4";
    Write(content);
    EXPECT_EQ("4", Read("modes", "first"));
}

TEST_F(ProfileTest, BinaryGarbageGivesTheDefault) {
    // The fixed seed produces the same 20 files of 64 KiB in every run, so a failing round can be
    // repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        std::string content(1 << 16, '\0');
        for (char& c : content) c = char(random());
        Write(content);
        const std::string value = Read("modes", "first");
        EXPECT_EQ("dflt", value) << "round " << round;
    }
}

// Only regular files are read, after links: a FIFO would block the reader and
// a device would never end. Either reads as a missing file.
TEST_F(ProfileTest, FilesThatAreNotRegularGiveTheDefault) {
    const TReaderTimeout timeout;
    const std::string fifo = (folder / "fifo.ini").string();
    const fs::path device = folder / "device.ini";
    // A failed ASSERT inside a helper only leaves the helper; this macro ends the test as well.
    ASSERT_NO_FATAL_FAILURE(MakeNotRegularFiles(fifo, device));
    const fs::path link = folder / "link.ini";
    Write("[modes]\nfirst=4\n");
    fs::create_symlink(file, link);
    EXPECT_EQ("dflt", Read("modes", "first", fifo));
    EXPECT_EQ("dflt", Read("modes", "first", device.string()));
    EXPECT_EQ("4", Read("modes", "first", link.string())) << "a link to a regular file is that file";
}

}  // namespace
