#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::u16string hostSpelling(const std::string& posix)
{
    std::u16string out;
    for (char c : posix) {
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

TEST(Win32Modules, LoadsLibraryResolvesSymbolAndNamesItsFile)
{
    std::string posixPath = std::filesystem::canonical(std::string(QNT_TEST_MODULE_DIR) + "/x.dll").string();
    std::u16string wide = hostSpelling(posixPath);
    HMODULE module = LoadLibraryW(wide.c_str());
    ASSERT_NE(module, nullptr);

    using Answer = int (*)();
    auto answer = reinterpret_cast<Answer>(GetProcAddress(module, "testModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "noSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    char16_t buffer[4096];
    DWORD length = GetModuleFileNameW(module, buffer, 4096);
    EXPECT_EQ(std::u16string(buffer, length), wide);
    EXPECT_EQ(buffer[length], 0);

    // Too small a buffer: truncated, terminated, the size returned.
    char16_t small[5];
    EXPECT_EQ(GetModuleFileNameW(module, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small, 4), wide.substr(0, 4));
    EXPECT_EQ(small[4], 0);

    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Win32Modules, MissingLibraryFails)
{
    EXPECT_EQ(LoadLibraryW(u"\\definitely\\not\\here.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(u""), nullptr);
}

TEST(Win32Modules, NullModuleNamesTheProgram)
{
    char16_t buffer[4096];
    DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    ASSERT_GT(length, 0u);
    std::u16string name(buffer, length);
    EXPECT_NE(name.find(u"platform_tests"), std::u16string::npos);
}

} // namespace
