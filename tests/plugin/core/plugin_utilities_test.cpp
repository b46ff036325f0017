// The plug-in's small utilities: whole-file reading, the plug-in folder of a
// module path, the quoting of script strings and the running of shipped
// scripts.
#include "plugin/core/install_info.h"
#include "plugin/core/plugin_files.h"
#include "plugin/core/plugin_library.h"
#include "plugin/core/plugin_scripts.h"
#include "plugin/core/qt_text.h"

#include <host_controls.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

using namespace Zel::Max;
namespace fs = std::filesystem;

// Each byte of the path becomes one UTF-16 unit and each slash a backslash, so /tmp/a gives
// \tmp\a. Nothing is decoded: a UTF-8 character of two bytes gives two units.
MSTR HostForm(const fs::path& path)
{
    std::u16string out;
    for (char c : path.string()) {
        // The step through unsigned char keeps bytes from 0x80 up from being sign-extended where
        // char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return MSTR(out);
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test programs that run at the same time out of each
        // other's folder.
        folder_ = fs::temp_directory_path() / ("qnt_plugin_utilities_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path Write(const std::string& name, const std::string& bytes)
    {
        fs::path file = folder_ / name;
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before a test reads it. Binary mode keeps \r\n as written, and inserting a
        // std::string writes its full length, zero bytes included.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    fs::path folder_;
};

using PluginFiles = TempFolder;

TEST_F(PluginFiles, ReadFileToAlignedBytes)
{
    struct Row {
        const char* name;
        std::optional<std::string> contents; // none: no such file
        bool terminator;
        std::string expected;
    };
    // The explicit lengths keep the embedded zero, which a plain literal would end at: four bytes,
    // ab, zero and c, come back as five with the terminator. With the terminator asked for, an
    // empty file gives one zero byte but a missing file gives none, which tells the two apart.
    const Row rows[] = {
        {"empty file with terminator", "", true, std::string(1, '\0')},
        {"empty file without terminator", "", false, ""},
        {"bytes with terminator", std::string("ab\0c", 4), true, std::string("ab\0c\0", 5)},
        {"bytes without terminator", "xyz", false, "xyz"},
        {"missing file", std::nullopt, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path file = folder_ / "file.bin";
        // The rows share one file name, so the file of the row before must go or the missing-file
        // row would read it.
        fs::remove(file);
        if (row.contents) {
            Write("file.bin", *row.contents);
        }
        AlignedBytes bytes = ReadFileToAlignedBytes(HostForm(file), row.terminator);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), row.expected);
        // The 64-byte alignment is checked only for results that hold bytes.
        if (!bytes.empty()) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 64, 0u);
        }
    }
    // A folder opens but cannot be read as a file.
    EXPECT_TRUE(ReadFileToAlignedBytes(HostForm(folder_), true).empty());
}

TEST_F(PluginFiles, ReadTextFileJoinsLineEndsAndStopsAtAZeroByte)
{
    // The length 12 carries the text past its zero byte. Of the line ends, only the pair \r\n is
    // joined to \n; the lone \r before the zero stays, and "tail" is dropped.
    fs::path file = Write("template.ms", std::string("a\r\nb\nc\r\0tail", 12));
    EXPECT_EQ(ReadTextFile(HostForm(file)).str(), u"a\nb\nc\r");
    fs::path accented = Write("accented.ms", "\xE9");
    // The expected unit is the sign-extended byte: 0xE9 is -23 as a signed char, which is 0xFFE9
    // in 16 bits.
    EXPECT_EQ(ReadTextFile(HostForm(accented)).str(), std::u16string(1, u'\xFFE9'));
    EXPECT_TRUE(ReadTextFile(HostForm(folder_ / "missing.ms")).isNull());
}

TEST(PluginLibrary, FolderOfAModulePathEndsAtItsLastBackslash)
{
    // The result keeps its last backslash, so a file name can be appended directly. A path without
    // a backslash gives a null string, as a null path does.
    EXPECT_EQ(FolderOfModulePath(MSTR(u"C:\\max\\plugins\\quintariamax.dlt")).str(), u"C:\\max\\plugins\\");
    EXPECT_EQ(FolderOfModulePath(MSTR(u"\\root\\x.dlt")).str(), u"\\root\\");
    EXPECT_TRUE(FolderOfModulePath(MSTR(u"quintariamax.dlt")).isNull());
    EXPECT_TRUE(FolderOfModulePath(MSTR()).isNull());
    EXPECT_EQ(LoadLibraryIfNamed(MSTR()), nullptr);
    FreeLibraryIfLoaded(nullptr);
}

TEST(PluginScripts, RunPluginScriptRunsTheFileUnderTheInstallRoot)
{
    // The install info is a global that the script runner reads, so the test sets it first and
    // resets it at the end.
    theInstallInfo = std::make_unique<InstallInfo>();
    theInstallInfo->Assign(MSTR(u"C:\\Program Files\\Q\\plugin\\../"), "Velmora", "", "");
    struct Row {
        int answer;
        bool result;
    };
    // Only the answer 1 counts as success; 2 and -1 rule out a plain test for non-zero.
    for (Row row : {Row {1, true}, Row {0, false}, Row {2, false}, Row {-1, false}}) {
        ScriptEngineControl::Reset();
        ScriptEngineControl::SetDefaultAnswers(TRUE, row.answer);
        EXPECT_EQ(RunPluginScript(MSTR(u"scripts\\QuintariaBatchLoad.ms")), row.result) << row.answer;
        std::vector<ScriptEngineControl::FileRun> runs = ScriptEngineControl::FileRuns();
        ASSERT_EQ(runs.size(), 1u);
        // Root and relative path are joined as they stand: the "..", and the slash among
        // backslashes, are not normalised.
        EXPECT_EQ(runs[0].path.str(), u"C:\\Program Files\\Q\\plugin\\../scripts\\QuintariaBatchLoad.ms");
        EXPECT_FALSE(runs[0].quiet);
    }
    ScriptEngineControl::Reset();
    theInstallInfo.reset();
}

TEST(PluginScripts, EscapeForScriptStringDoublesBackslashesAndQuotesQuotes)
{
    // Four of the nine input characters need a backslash in front, two backslashes and two quotes,
    // so the result has thirteen.
    EXPECT_EQ(EscapeForScriptString(MSTR(u"C:\\a \"b\"\\")).str(), u"C:\\\\a \\\"b\\\"\\\\");
    EXPECT_EQ(EscapeForScriptString(MSTR(u"plain")).str(), u"plain");
}

TEST(QtText, WideTextRoundTripsUnitForUnit)
{
    // The lone surrogate 0xD800 is not valid UTF-16 and survives only if units are copied without
    // checking. U+1F600 takes two units, so the third sample has size 4 for three characters.
    const std::u16string samples[] = {u"", u"D:\\proj\\a b.qntar", u"\u00e9\u4e2d\U0001F600", std::u16string(1, u'\xD800')};
    for (const std::u16string& sample : samples) {
        QString qt = ToQString(MSTR(sample));
        EXPECT_EQ(qt.size(), static_cast<qsizetype>(sample.size()));
        EXPECT_EQ(FromQString(qt).str(), sample);
    }
    EXPECT_EQ(ToQString(MSTR(u"Quintaria")), QString("Quintaria"));
}

} // namespace
