/*
 * Pins down the text and path classes by comparing results with literal values. The text tests
 * cover conversion between narrow and wide strings, replacement and substrings. The path tests
 * feed in backslash paths, with and without a drive, and read the result back through GetString.
 * Only the last part touches the disk, in a temporary folder that it removes at the end.
 */
#include <Path.h>
#include <strclass.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using MaxSDK::Util::Path;

TEST(MaxText, NarrowAndWideConvertByteWise)
{
    // Bytes at or above 0x80 widen as signed characters.
    CStr narrow("a\xE9z");
    WStr widened = WStr::FromCStr(narrow);
    // 0xE9 as a signed char is -23, which is 0xFFE9 in 16 bits. The letters are below 0x80 and
    // keep their values.
    EXPECT_EQ(widened.str(), (std::u16string {u'a', 0xFFE9, u'z'}));
    EXPECT_EQ(narrow.ToWStr(), widened);
    // Wide to narrow keeps the low byte: the round trip restores the bytes.
    EXPECT_EQ(widened.ToCStr().str(), "a\xE9z");
    // U+0141 loses its high byte and leaves 0x41, the letter A.
    EXPECT_EQ(WStr(u"\u0141x").ToCStr().str(), "Ax");
    EXPECT_EQ(CStr::FromWStr(WStr(u"ok")).str(), "ok");
}

TEST(MaxText, ReplaceAllOrFirstFromAStartIndex)
{
    WStr text(u"@A@-@B@-@A@");
    EXPECT_EQ(text.Replace(u"@A@", u"\"x\""), 2);
    EXPECT_EQ(text.str(), u"\"x\"-@B@-\"x\"");
    WStr once(u"aaa");
    // The last argument limits the call to the first match, so "aaa" becomes "aa" plus the
    // remaining "aa".
    EXPECT_EQ(once.Replace(u"a", u"aa", true), 1);
    EXPECT_EQ(once.str(), u"aaaa");
    WStr later(u"a-a-a");
    // Searching starts at index 1, so the a at index 0 stays and those at 2 and 4 change.
    EXPECT_EQ(later.Replace(u"a", u"b", false, 1), 2);
    EXPECT_EQ(later.str(), u"a-b-b");
    // Replacement text is not searched again.
    WStr grow(u"ab");
    EXPECT_EQ(grow.Replace(u"a", u"aa"), 1);
    EXPECT_EQ(grow.str(), u"aab");
    // An empty search string matches nothing and leaves the text as it was.
    EXPECT_EQ(grow.Replace(u"", u"x"), 0);
    EXPECT_EQ(WStr(u"hello").Substr(1, 3).str(), u"ell");
    // A start past the end gives an empty string.
    EXPECT_EQ(WStr(u"hello").Substr(9).str(), u"");
}

TEST(MaxPath, NormalisesDriveRootedAndRelativeForms)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"C:\\a\\.\\b\\..\\c", u"C:\\a\\c"},
        {u"C:/a//b/", u"C:\\a\\b\\"},
        {u"C:\\..\\a", u"C:\\a"},
        {u"C:a\\..\\b", u"C:b"},
        {u"a\\..\\..\\b", u"..\\b"},
        {u".\\a\\.\\b", u"a\\b"},
        {u"a\\b\\..", u"a"},
        {u"\\a\\..\\..", u"\\"},
        {u"\\\\server\\share\\.\\x", u"\\\\server\\share\\x"},
        {u"D:\\proj\\\\sceneassets\\images\\material.qntar", u"D:\\proj\\sceneassets\\images\\material.qntar"},
        {u"", u""},
    };
    // A ".." removes the name before it. With none left, a relative path keeps it, so a\..\..\b
    // gives ..\b, while a rooted path drops it, so C:\..\a gives C:\a. A trailing separator
    // survives.
    for (const Case& c : cases) {
        Path path(c.in);
        EXPECT_EQ(path.Normalize().GetString().str(), c.out) << std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in));
    }
}

TEST(MaxPath, AppendLeafAbsoluteAndExistence)
{
    Path project(u"D:\\proj");
    // A leading backslash on the appended part does not restart at the root; the parts join with
    // exactly one separator.
    project.Append(Path(u"\\sceneassets\\images\\material.qntar")).Normalize();
    EXPECT_EQ(project.GetString().str(), u"D:\\proj\\sceneassets\\images\\material.qntar");
    EXPECT_EQ(Path(u"D:\\p\\").Append(Path(u"\\x")).GetString().str(), u"D:\\p\\x");
    EXPECT_EQ(Path(u"D:\\p").Append(Path(u"x")).GetString().str(), u"D:\\p\\x");
    EXPECT_EQ(Path().Append(Path(u"x")).GetString().str(), u"x");
    EXPECT_EQ(Path(u"x").Append(Path()).GetString().str(), u"x");

    EXPECT_EQ(Path(u"C:\\a\\b.qntar").StripToLeaf().GetString().str(), u"b.qntar");
    EXPECT_EQ(Path(u"b.qntar").StripToLeaf().GetString().str(), u"b.qntar");
    EXPECT_EQ(Path(u"C:b.qntar").StripToLeaf().GetString().str(), u"b.qntar");
    // After a trailing separator there is no leaf.
    EXPECT_EQ(Path(u"C:\\a\\").StripToLeaf().GetString().str(), u"");
    EXPECT_EQ(Path(u"C:\\a\\b").RemoveLeaf().GetString().str(), u"C:\\a");

    EXPECT_TRUE(Path(u"C:\\x").IsAbsolute());
    EXPECT_TRUE(Path(u"\\x").IsAbsolute());
    // A drive without a separator is relative to that drive's current folder.
    EXPECT_FALSE(Path(u"C:x").IsAbsolute());
    EXPECT_FALSE(Path(u"x\\y").IsAbsolute());

    // A relative path resolves against the current folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("max_path_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "f.txt") << "x";
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    Path relative(u"sub\\..\\f.txt");
    relative.ConvertToAbsolute();
    // The current folder belongs to the whole process, so it is restored as soon as the conversion
    // is done, and before the folder is removed.
    std::filesystem::current_path(previous);
    std::u16string expected;
    // Expected is the host path with its slashes turned round; no drive is added.
    for (char c : (dir / "f.txt").string()) {
        expected += c == '/' ? u'\\' : static_cast<char16_t>(c);
    }
    EXPECT_EQ(relative.GetString().str(), expected);
    EXPECT_TRUE(relative.Exists());
    EXPECT_FALSE(Path(MSTR(expected + u"x")).Exists());
    EXPECT_FALSE(Path().Exists());
    std::filesystem::remove_all(dir);
}

} // namespace
