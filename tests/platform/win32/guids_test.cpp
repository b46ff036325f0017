/*
 * Tests the text form of GUIDs and the creation of new ones, using the text form to compare the
 * created values.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Win32Guids, TextFormIsBracedUpperCaseHex)
{
    GUID guid {0x0a1b2c3du, 0x4e5f, 0x0607, {0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67}};
    char16_t buffer[64];
    // 32 hex digits, 4 dashes, 2 braces and the terminator make 39 units, so a buffer of 38 is
    // refused.
    EXPECT_EQ(StringFromGUID2(guid, buffer, 64), 39);
    EXPECT_EQ(std::u16string(buffer), u"{0A1B2C3D-4E5F-0607-89AB-CDEF01234567}");
    EXPECT_EQ(StringFromGUID2(guid, buffer, 38), 0);
    EXPECT_EQ(StringFromGUID2(guid, buffer, 39), 39);

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(guid, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{0A1B2C3D-4E5F-0607-89AB-CDEF01234567}");
    // The callee allocated this text; the caller must free it.
    CoTaskMemFree(text);
    EXPECT_EQ(StringFromCLSID(guid, nullptr), E_INVALIDARG);
}

TEST(Win32Guids, NewGuidsDifferAndCarryVersionFour)
{
    std::set<std::u16string> seen;
    for (int i = 0; i < 64; ++i) {
        GUID guid {};
        ASSERT_EQ(CoCreateGuid(&guid), S_OK);
        // The version sits in the top four bits of Data3, and the variant in the top two bits of
        // Data4[0].
        EXPECT_EQ(guid.Data3 >> 12, 4);
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
        char16_t buffer[39];
        StringFromGUID2(guid, buffer, 39);
        seen.insert(buffer);
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

} // namespace
