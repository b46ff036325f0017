/*
 * Checks the private-profile calls against INI files on disk: lookup, defaults, trimming,
 * truncation, listing, replacing and deleting. The fixture keeps one file under a folder named
 * after the process and holds its path in the backslash form passed to the calls. Reading tests
 * put raw bytes in the file first, so they don't depend on the writing call. The writing test
 * compares raw bytes, so line ends and key order count too.
 */
#include <IniUtil.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace MaxSDK::Util;

class PrivateProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("max_ini_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // Appending to the member works because gtest builds a new fixture object for each test,
        // so the string starts out empty.
        for (char c : (dir / "Quintaria2.ini").string()) {
            file += c == '/' ? u'\\' : static_cast<char16_t>(c);
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string content() const
    {
        // Binary mode leaves \r\n untouched, so line ends can be compared.
        std::ifstream in(dir / "Quintaria2.ini", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it.
    void write(const std::string& text) const { std::ofstream(dir / "Quintaria2.ini", std::ios::binary) << text; }

    std::filesystem::path dir;
    std::u16string file;
};

TEST_F(PrivateProfile, ReadsWithDefaultsTrimmingAndTruncation)
{
    // Engine appears in two sections with different values, so a lookup that ignores the section
    // would be caught.
    write("; settings\r\n[Quintaria Renderer Settings]\r\nEngine=CPU\r\n Memory = 2048 \r\nQuoted=\"  x  \"\r\n"
          "Neg=-5\r\nHex=0x1F\r\nJunk=abc\r\n[Other]\r\nEngine=GPU\r\n");
    const char16_t* section = u"Quintaria Renderer Settings";
    // The size counts characters including the terminator; the result leaves the terminator out.
    // For CPU, size 4 gives 3 and the whole text, size 3 gives 2 and "CP", and for Memory size 1
    // leaves room for the terminator alone, giving 0. Outer quotes are removed but the blanks
    // inside them stay, hence 5 for Quoted.
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* defaultText;
        DWORD size;
        std::u16string text;
        DWORD result;
    } cases[] = {
        {section, u"Engine", u"GPU", 64, u"CPU", 3},
        {u"quintaria renderer SETTINGS", u"engine", u"GPU", 64, u"CPU", 3},
        {section, u"Memory", u"", 64, u"2048", 4},
        {section, u"Quoted", u"", 64, u"  x  ", 5},
        {section, u"Missing", u"GPU", 64, u"GPU", 3},
        {u"Nowhere", u"Engine", u"GPU", 64, u"GPU", 3},
        {section, u"Missing", nullptr, 64, u"", 0},
        {section, u"Missing", u"abc  ", 64, u"abc", 3},
        {section, u"Engine", u"GPU", 4, u"CPU", 3},
        {section, u"Engine", u"GPU", 3, u"CP", 2},
        {section, u"Memory", u"", 1, u"", 0},
        {u"Other", u"Engine", u"", 64, u"GPU", 3},
    };
    for (const Case& c : cases) {
        char16_t buffer[64];
        // No terminator is there beforehand, so the one that ends the text must come from the
        // call.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(GetPrivateProfileStringW(c.section, c.key, c.defaultText, buffer, c.size, file.c_str()), c.result);
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
    char16_t buffer[8];
    // A missing file acts like a missing key: the default is returned.
    EXPECT_EQ(GetPrivateProfileStringW(section, u"Engine", u"GPU", buffer, 8, u"\\no\\such.ini"), 3u);
    EXPECT_EQ(std::u16string(buffer), u"GPU");

    EXPECT_EQ(GetPrivateProfileIntW(section, u"Memory", 512, file.c_str()), 2048u);
    // The return type is unsigned, so -5 comes back wrapped and the caller has to cast it.
    EXPECT_EQ(GetPrivateProfileIntW(section, u"Neg", 512, file.c_str()), static_cast<UINT>(-5));
    EXPECT_EQ(GetPrivateProfileIntW(section, u"Hex", 512, file.c_str()), 31u);
    // A key that exists but holds no number gives 0; the default of 512 is only for missing keys.
    EXPECT_EQ(GetPrivateProfileIntW(section, u"Junk", 512, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(section, u"CoreCount", 12, file.c_str()), 12u);
    EXPECT_EQ(GetPrivateProfileIntW(section, u"CoreCount", 12, u"\\no\\such.ini"), 12u);
}

TEST_F(PrivateProfile, ListsSectionsAndKeysAndCutsThemAsWin32)
{
    write("[A]\r\nk1=1\r\nk2=2\r\n[B]\r\n");
    char16_t buffer[32];
    // A null section lists the section names, and a section with a null key lists its keys. Each
    // name ends with a terminator and one more closes the list; n leaves that last one out, so for
    // A and B it is 4 and n + 1 characters are compared.
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, u"", buffer, 32, file.c_str());
    EXPECT_EQ(std::u16string(buffer, n + 1), std::u16string(u"A\0B\0\0", 5));
    n = GetPrivateProfileStringW(u"A", nullptr, u"", buffer, 32, file.c_str());
    EXPECT_EQ(std::u16string(buffer, n + 1), std::u16string(u"k1\0k2\0\0", 7));
    // Cut: the last name is shortened and followed by two terminators.
    n = GetPrivateProfileStringW(u"A", nullptr, u"", buffer, 6, file.c_str());
    // With room for 6 characters the result is the size less 2: "k1", its terminator and "k" make
    // 4, and two terminators fill the rest.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"k1\0k\0\0", 6));
}

TEST_F(PrivateProfile, WritesKeysInOrderAndRoundTrips)
{
    const char16_t* section = u"Quintaria Renderer Settings";
    const char16_t* keys[][2] = {{u"Engine", u"CPU"}, {u"Memory", u"512"},        {u"CoreCount", u"8"},
                                 {u"GlobalX", u"512"}, {u"GlobalY", u"1024"}, {u"LockResolution", u"1"}};
    for (auto& kv : keys) {
        // The first call creates both the file and the section; later ones append to that section.
        EXPECT_TRUE(WritePrivateProfileStringW(section, kv[0], kv[1], file.c_str()));
    }
    EXPECT_EQ(content(), "[Quintaria Renderer Settings]\r\nEngine=CPU\r\nMemory=512\r\nCoreCount=8\r\nGlobalX=512\r\n"
                         "GlobalY=1024\r\nLockResolution=1\r\n");
    // Replacing keeps the place; a new section goes at the end.
    EXPECT_TRUE(WritePrivateProfileStringW(section, u"memory", u"4096", file.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringW(u"Extra", u"k", u"v", file.c_str()));
    // The line is now spelled memory, as passed to the replacing call, and is still found because
    // case is ignored.
    EXPECT_EQ(GetPrivateProfileIntW(section, u"Memory", 0, file.c_str()), 4096u);
    std::string text = content();
    EXPECT_LT(text.find("memory=4096"), text.find("CoreCount"));
    EXPECT_NE(text.find("[Extra]\r\nk=v\r\n"), std::string::npos);
    // A new key of an earlier section goes after its last key.
    EXPECT_TRUE(WritePrivateProfileStringW(section, u"Added", u"x", file.c_str()));
    text = content();
    EXPECT_LT(text.find("Added=x"), text.find("[Extra]"));
    EXPECT_GT(text.find("Added=x"), text.find("LockResolution"));
    // Null value deletes the key, null key the section.
    EXPECT_TRUE(WritePrivateProfileStringW(section, u"Added", nullptr, file.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringW(u"Extra", nullptr, nullptr, file.c_str()));
    // Deleting leaves no blank line or empty section header behind.
    EXPECT_EQ(content(), "[Quintaria Renderer Settings]\r\nEngine=CPU\r\nmemory=4096\r\nCoreCount=8\r\nGlobalX=512\r\n"
                         "GlobalY=1024\r\nLockResolution=1\r\n");
    // A file in a missing folder cannot be written.
    EXPECT_FALSE(WritePrivateProfileStringW(section, u"Engine", u"GPU", (file + u"\\x\\y.ini").c_str()));
}

} // namespace
