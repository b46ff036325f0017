/*
 * Tests folder creation, file status, wide-path files and streams, the current folder and
 * UTF-8/UTF-16 conversion. Paths are built with std::filesystem, turned into backslash form by
 * hostForm and handed to the Win32 or C runtime call, while the result is often checked against
 * the host's own view. Each test works in a folder that the fixture creates and removes.
 */
#include <windows.h>
#include <wide_file_stream.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Turns each byte into one UTF-16 unit without decoding UTF-8, so the paths given to it must be
// ASCII.
std::u16string hostForm(const std::filesystem::path& path)
{
    std::u16string out;
    for (char c : path.string()) {
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

class Win32Folders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir = std::filesystem::temp_directory_path() / ("win32_folders_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(Win32Folders, FoldersAreMadeByHostPathAndReportedAsSuch)
{
    std::u16string folder = hostForm(dir / "made");
    // Asked before the folder exists, so the later answers come from the creation below.
    EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "made"));
    EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // Only the last level is created.
    std::u16string deep = hostForm(dir / "a" / "b");
    EXPECT_EQ(_wmkdir(deep.c_str()), -1);
    EXPECT_FALSE(CreateDirectoryW(deep.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Once "a" exists, the same deep path that failed twice above can be created.
    EXPECT_EQ(_wmkdir(hostForm(dir / "a").c_str()), 0);
    EXPECT_EQ(_wmkdir(deep.c_str()), 0);
}

TEST_F(Win32Folders, StatusTellsRegularFilesFromFolders)
{
    std::ofstream(dir / "file.txt") << "12345";
    struct _stat64i32 status {};
    // The mask leaves just the file kind; the permission bits in st_mode would make a plain
    // comparison fail.
    ASSERT_EQ(_wstat64i32(hostForm(dir / "file.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & _S_IFMT, _S_IFREG);
    EXPECT_EQ(status.st_size, 5);
    ASSERT_EQ(_wstat64i32(hostForm(dir).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & _S_IFMT, _S_IFDIR);
    EXPECT_EQ(_wstat64i32(hostForm(dir / "missing").c_str(), &status), -1);
    EXPECT_EQ(_wstat64i32(nullptr, &status), -1);
    DWORD attributes = GetFileAttributesW(hostForm(dir / "file.txt").c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(Win32Folders, WideOpenedFilesAndStreamsRoundTrip)
{
    std::u16string path = hostForm(dir / "data.bin");
    std::FILE* out = _wfsopen(path.c_str(), u"wb", _SH_DENYNO);
    ASSERT_NE(out, nullptr);
    std::fputs("abc", out);
    std::fclose(out);
    std::FILE* in = _wfopen(path.c_str(), u"rb");
    ASSERT_NE(in, nullptr);
    // Zero-filled, so the 3 bytes read are followed by a terminator and can be compared as a
    // string.
    char buffer[8] {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 3u);
    std::fclose(in);
    EXPECT_EQ(std::string(buffer), "abc");
    EXPECT_EQ(_wfopen(hostForm(dir / "no" / "file").c_str(), u"rb"), nullptr);
    EXPECT_EQ(_wfopen(path.c_str(), u""), nullptr);

    // Wide text reaches the file as narrow (UTF-8) text.
    std::u16string textPath = hostForm(dir / "text.txt");
    {
        // The inner scope destroys the stream, which flushes and closes the file before it is read
        // back.
        WideOfstream stream(textPath.c_str());
        ASSERT_TRUE(stream.is_open());
        // Backslashes are rewritten in paths but not in content: they reach the file as they are,
        // and the one unit U+00E9 becomes the two bytes C3 A9.
        stream << std::u16string_view(u"C:\\p\u00e9.qntar");
    }
    WideIfstream back(textPath.c_str(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string content((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "C:\\p\xC3\xA9.qntar");
}

TEST_F(Win32Folders, CurrentFolderAndTextConversion)
{
    char16_t buffer[4096];
    DWORD length = GetCurrentDirectoryW(4096, buffer);
    EXPECT_EQ(std::u16string(buffer, length), hostForm(std::filesystem::current_path()));
    // With too little room the result is the size needed, terminator included; on success it is
    // the length without it. For "/tmp" that is 5 against 4.
    EXPECT_EQ(GetCurrentDirectoryW(1, buffer), length + 1);

    const char* utf8 = "a\xC3\xA9\xF0\x9F\x98\x80";
    // A length of -1 includes the terminator in the count, and a zero buffer size asks for the
    // size without writing.
    int needed = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    EXPECT_EQ(needed, 5); // a, e-acute, a surrogate pair, terminator
    std::u16string wide(static_cast<std::size_t>(needed), u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), needed), needed);
    // The length 5 takes in the literal's own terminator, matching the one the conversion wrote.
    EXPECT_EQ(wide, std::u16string(u"a\u00e9\U0001F600", 5));
    char narrow[16];
    // One byte for a, two for the accented letter, four for the surrogate pair and one terminator
    // make 8.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr), 8);
    EXPECT_STREQ(narrow, utf8);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    WCHAR* copy = _wcsdup(u"dup");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"dup");
    // The copy belongs to the caller and is released with free.
    std::free(copy);
    EXPECT_EQ(_wcsdup(nullptr), nullptr);
}

} // namespace
