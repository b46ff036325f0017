/*
 * Tests loading a library, finding its exports, reading its string table and asking for module
 * file names. Most of the work is done on x.dll, whose exports report what its DllMain saw; the
 * win32test lists show what the platform layer recorded. The other tests cover the running
 * program's own module and libraries that do not exist.
 */
#include <windows.h>
#include <win32_test_controls.h>

#include <algorithm>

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
    // Canonical form resolves links and dots, so the name reported for the module can be compared
    // exactly. It throws if the library is absent.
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
    // The returned length leaves out the terminator, which therefore sits at this index.
    EXPECT_EQ(buffer[length], 0);

    // Too small a buffer: truncated, terminated, the size returned.
    char16_t small[5];
    // The result is the buffer size, 5, though just 4 characters fit beside the terminator, so the
    // error code is needed to recognise truncation.
    EXPECT_EQ(GetModuleFileNameW(module, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small, 4), wide.substr(0, 4));
    EXPECT_EQ(small[4], 0);

    // Cleared first so that the exact comparison below sees this release alone.
    win32test::ClearLibrariesFreed();
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(win32test::LibrariesFreed(), std::vector<std::u16string> {wide});
}

TEST(Win32Modules, ModuleGetsProcessAttachReportsItsPathAndReadsItsStringTable)
{
    std::string posixPath = std::filesystem::canonical(std::string(QNT_TEST_MODULE_DIR) + "/x.dll").string();
    std::u16string wide = hostSpelling(posixPath);
    HMODULE module = LoadLibraryW(wide.c_str());
    ASSERT_NE(module, nullptr);

    // Process attach came once, with a handle that names the module.
    auto attached = reinterpret_cast<HMODULE (*)()>(GetProcAddress(module, "testModuleAttachedHandle"));
    auto attachCount = reinterpret_cast<int (*)()>(GetProcAddress(module, "testModuleAttachCount"));
    ASSERT_NE(attached, nullptr);
    ASSERT_NE(attachCount, nullptr);
    // The count lives in the module's own data and DllMain raises it on process attach, so 1 means
    // a single attach.
    EXPECT_EQ(attachCount(), 1);
    ASSERT_NE(attached(), nullptr);
    char16_t buffer[4096];
    DWORD length = GetModuleFileNameW(attached(), buffer, 4096);
    EXPECT_EQ(std::u16string(buffer, length), wide);
    auto disabled = win32test::ThreadCallsDisabled();
    // Searched for rather than compared, as the list may also hold other modules. DllMain adds
    // this one by passing on the handle it was given.
    EXPECT_NE(std::find(disabled.begin(), disabled.end(), attached()), disabled.end());

    // The module finds itself from an address inside it.
    auto ownPath = reinterpret_cast<DWORD (*)(LPWSTR, DWORD)>(GetProcAddress(module, "testModuleOwnPath"));
    ASSERT_NE(ownPath, nullptr);
    length = ownPath(buffer, 4096);
    EXPECT_EQ(std::u16string(buffer, length), wide);

    // Read-only form: a pointer to the text and its length.
    const char16_t* text = nullptr;
    // A buffer size of 0 changes the meaning of the third argument: it is then the address of a
    // pointer to receive the text, hence the cast. The returned length must be used, as the text
    // need not be terminated.
    EXPECT_EQ(LoadStringW(module, 3, reinterpret_cast<LPWSTR>(&text), 0), 10);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, 10), u"Quintaria2");
    // A missing id reads as empty.
    text = u"untouched";
    // The table holds ids 1 and 3, so 2 falls in a gap between existing entries.
    EXPECT_EQ(LoadStringW(module, 2, reinterpret_cast<LPWSTR>(&text), 0), 0);
    // Copying form, cut to the buffer with a terminator.
    char16_t small[5];
    // "Test module description" is cut to 4 characters, leaving the fifth unit for the terminator.
    EXPECT_EQ(LoadStringW(module, 1, small, 5), 4);
    EXPECT_EQ(std::u16string(small), u"Test");
    EXPECT_EQ(LoadStringW(module, 99, small, 5), 0);
    // The buffer still held "Test", so this shows that a missing id empties it.
    EXPECT_EQ(small[0], 0);

    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Win32Modules, ModuleHandleByNameAndOfTheProgram)
{
    HMODULE program = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(0, nullptr, &program));
    char16_t buffer[4096];
    DWORD length = GetModuleFileNameW(program, buffer, 4096);
    EXPECT_NE(std::u16string(buffer, length).find(u"platform_tests"), std::u16string::npos);
    // Starts as a non-null value to prove that a failed lookup clears it.
    HMODULE missing = reinterpret_cast<HMODULE>(1);
    EXPECT_FALSE(GetModuleHandleExW(0, u"\\nowhere\\none.dll", &missing));
    EXPECT_EQ(missing, nullptr);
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
    // Zero means failure, so the buffer is not examined in that case.
    ASSERT_GT(length, 0u);
    std::u16string name(buffer, length);
    EXPECT_NE(name.find(u"platform_tests"), std::u16string::npos);
}

} // namespace
