/*
 * Tests reading registry keys and values from the test registry, including its storage in a file.
 * Values are put in through the win32test setters and read back through the Win32 calls, mostly by
 * readText, which opens, queries and closes a key. The store is shared by the whole program, so
 * the fixture switches it before and after each test.
 */
#include <windows.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class Win32Registry : public ::testing::Test {
protected:
    void SetUp() override { win32test::RegistryUseFile(""); }
    void TearDown() override { win32test::RegistryUseFile(""); }
};

// Reads a text value as a caller with a fixed buffer does.
LSTATUS readText(HKEY root, const char16_t* subKey, const char16_t* name, std::u16string& text, DWORD bufferBytes = 512)
{
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(root, subKey, 0, KEY_READ, &key);
    // No key was opened, so there is nothing to close.
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // Registry sizes are in bytes and the buffer is in two-byte units: 512 bytes give 256 units.
    std::u16string buffer(bufferBytes / 2, u'\0');
    DWORD size = bufferBytes;
    DWORD type = 0;
    status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size);
    // Closed before the query result is examined, so a failed query does not leak the key.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    if (status == ERROR_SUCCESS) {
        // The size includes the stored terminator: "root0" comes back as 12 bytes, or 6 units, and
        // the last is dropped to leave 5. On failure the caller's text stays as it was.
        text = buffer.substr(0, size / 2);
        if (!text.empty() && text.back() == 0) {
            text.pop_back();
        }
    }
    return status;
}

TEST_F(Win32Registry, ValuesReadUnderEachRootAndOnlyThere)
{
    HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG};
    for (std::size_t i = 0; i < std::size(roots); ++i) {
        // Each root gets its own text, "root0" to "root4", under the same key and name, so roots
        // sharing storage would show up as a wrong value.
        std::u16string text = u"root" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        win32test::RegistrySetString(roots[i], u"SOFTWARE\\{8b9320fe}", u"InstallLocation", text);
    }
    for (std::size_t i = 0; i < std::size(roots); ++i) {
        std::u16string text;
        // Keys and names compare without case.
        ASSERT_EQ(readText(roots[i], u"software\\{8B9320FE}", u"installlocation", text), ERROR_SUCCESS);
        EXPECT_EQ(text, u"root" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    }
    std::u16string text;
    // A missing key and a missing value give the same code, though they fail in different calls.
    EXPECT_EQ(readText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\other", u"InstallLocation", text), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\{8b9320fe}", u"Missing", text), ERROR_FILE_NOT_FOUND);
    // A parent of a key with values exists.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"SOFTWARE", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The handle value is now stale, and a second close must notice that.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Win32Registry, TooSmallBufferGivesMoreDataAndTheNeededSize)
{
    std::u16string longText(300, u'x');
    win32test::RegistrySetString(HKEY_CURRENT_USER, u"K", u"V", longText);
    std::u16string text = u"kept";
    // 300 characters and the terminator take 301 * 2 = 602 bytes, so 512 is too small and 602 fits
    // exactly.
    EXPECT_EQ(readText(HKEY_CURRENT_USER, u"K", u"V", text, 512), ERROR_MORE_DATA);
    EXPECT_EQ(text, u"kept");
    ASSERT_EQ(readText(HKEY_CURRENT_USER, u"K", u"V", text, 602), ERROR_SUCCESS);
    EXPECT_EQ(text, longText);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE small[4];
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    // Even a refused read replaces the given 4 with the size needed.
    EXPECT_EQ(size, 602u);
    // Size only: no buffer.
    size = 0;
    // With no buffer this is a size query, so it succeeds although the size passed in is 0.
    EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 602u);
    RegCloseKey(key);
}

TEST_F(Win32Registry, ValuesOfAnyTypeAndAFileStore)
{
    std::string file = (std::filesystem::temp_directory_path() / ("win32_registry_" + std::to_string(::getpid()))).string();
    // Removes any leftover, so the store starts without values; a file that does not exist yet is
    // accepted.
    std::filesystem::remove(file);
    ASSERT_TRUE(win32test::RegistryUseFile(file));
    // The bytes are in little-endian order: 2A 00 00 00 reads back as 42.
    win32test::RegistrySetValue(HKEY_LOCAL_MACHINE, u"Numbers", u"Count", REG_DWORD, {0x2A, 0, 0, 0});
    win32test::RegistrySetValue(HKEY_LOCAL_MACHINE, u"Numbers", u"Blob", REG_BINARY, {});
    win32test::RegistrySetString(HKEY_LOCAL_MACHINE, u"Numbers", u"Name", u"caf\u00e9");

    // A fresh store read from the same file sees the same values.
    ASSERT_TRUE(win32test::RegistryUseFile(""));
    ASSERT_TRUE(win32test::RegistryUseFile(file));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Numbers", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    ASSERT_EQ(RegQueryValueExW(key, u"Count", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 42u);
    // Reset because the query overwrites it; the empty blob must then bring it down to 0.
    size = 4;
    ASSERT_EQ(RegQueryValueExW(key, u"Blob", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 0u);
    RegCloseKey(key);
    std::u16string text;
    ASSERT_EQ(readText(HKEY_LOCAL_MACHINE, u"Numbers", u"Name", text), ERROR_SUCCESS);
    EXPECT_EQ(text, u"caf\u00e9");

    // A malformed file is refused and leaves an empty registry.
    std::ofstream(file) << "80000002\tKey\tName\t1\t4g00\n";
    // The 'g' in "4g00" is not a hex digit. The rest of the line names a key under
    // HKEY_LOCAL_MACHINE, so the lookup below shows that nothing of it was taken in.
    EXPECT_FALSE(win32test::RegistryUseFile(file));
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Key", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    std::filesystem::remove(file);
}

TEST_F(Win32Registry, BadArgumentsAreRefused)
{
    HKEY key = nullptr;
    // This value lies in the range of the root constants but is none of the five that hold values
    // above.
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000004u)), u"X", 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"X", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    DWORD size = 4;
    // A query needs a key from RegOpenKeyExW; a root constant is refused as a handle, not reported
    // as a missing value.
    EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, u"X", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

} // namespace
