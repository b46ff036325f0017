/*
 * Checks how a received file is classified by its last letters, accepted for loading, given a
 * place in the images folder, named in a script and copied over an older file. The path and script
 * rules run as tables of strings, while the loading check and the copy work on real files in a
 * temporary folder. Paths go to the tested functions with '\' separators, and the helpers pass
 * them through QtFilePath before opening a file themselves. The copy tests share a fixture that
 * puts the recycle bin in the same temporary folder, so each of them can look at both sides of a
 * replacement.
 */
#include "connector/component/received_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

#include <cstdlib>

namespace {

using namespace Zel::Max::Connector;

// A host path ('\' separators) for a POSIX path.
QString hostForm(const QString& posix)
{
    QString path = posix;
    path.replace(u'/', u'\\');
    return path;
}

// True only if the file opened and took all the bytes. WriteOnly truncates, so an existing file is
// replaced, not appended to.
bool writeFile(const QString& hostPath, const QByteArray& bytes)
{
    QFile file(QtFilePath(hostPath));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as "<missing>", so it can't pass for an empty file and a
// failed comparison shows the cause.
QByteArray readFile(const QString& hostPath)
{
    QFile file(QtFilePath(hostPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(ConnectorReceivedFile, KindByLastLettersIgnoringCase)
{
    // Only the last letters count: "woodqntar" has no dot and is still a package, while
    // "wood.qntar.bak" holds the letters but doesn't end with them.
    const std::pair<const char*, ReceivedFileKind> rows[] = {
        {"C:\\a\\wood.qntar", ReceivedFileKind::Package}, {"C:\\a\\WOOD.QNTAR", ReceivedFileKind::Package},
        {"C:\\a\\woodqntar", ReceivedFileKind::Package},  {"C:\\a\\set.qntprs", ReceivedFileKind::Preset},
        {"C:\\a\\set.QntPrs", ReceivedFileKind::Preset},  {"C:\\a\\desc.xml", ReceivedFileKind::None},
        {"C:\\a\\wood.qntar.bak", ReceivedFileKind::None}, {"", ReceivedFileKind::None},
    };
    for (const auto& [path, kind] : rows) {
        EXPECT_EQ(KindOfReceivedFile(QString::fromUtf8(path)), kind) << path;
    }
}

TEST(ConnectorReceivedFile, OnlyAbsolutePathsOfExistingRegularFilesOfAKindLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString root = hostForm(dir.path());
    ASSERT_TRUE(writeFile(root + "\\wood.qntar", "package"));
    ASSERT_TRUE(writeFile(root + "\\desc.xml", "xml"));
    // A folder with a package's ending: the name alone would pass, so only the check for a regular
    // file can refuse it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.qntar"));
    EXPECT_TRUE(IsLoadableReceivedFile(root + "\\wood.qntar"));
    // The same file with '/' before the leaf: both separators are accepted, even mixed in one
    // path.
    EXPECT_TRUE(IsLoadableReceivedFile(root + "/wood.qntar"));
    EXPECT_FALSE(IsLoadableReceivedFile(root + "\\missing.qntar"));
    EXPECT_FALSE(IsLoadableReceivedFile(root + "\\folder.qntar"));
    EXPECT_FALSE(IsLoadableReceivedFile(root + "\\desc.xml"));
    EXPECT_FALSE(IsLoadableReceivedFile("wood.qntar")); // relative
    EXPECT_FALSE(IsLoadableReceivedFile(""));
}

TEST(ConnectorReceivedFile, DestinationIsTheLeafDirectlyInsideTheImagesFolder)
{
    const QString images = "\\proj\\sceneassets\\images";
    // Either separator ends a folder part, so "D:\in/mixed\a b%1.qntar" has the leaf "a
    // b%1.qntar", and its "%1" must come through as plain text. A leaf that is "..", "." or empty
    // names no file inside the folder and gives an empty string.
    const std::pair<const char*, const char*> rows[] = {
        {"D:\\in\\wood.qntar", "\\proj\\sceneassets\\images\\wood.qntar"},
        {"/in/sub/wood.qntar", "\\proj\\sceneassets\\images\\wood.qntar"},
        {"D:\\in/mixed\\a b%1.qntar", "\\proj\\sceneassets\\images\\a b%1.qntar"},
        {"wood.qntar", "\\proj\\sceneassets\\images\\wood.qntar"},
        {"D:\\in\\..", ""},
        {"D:\\in\\.", ""},
        {"D:\\in\\", ""},
    };
    for (const auto& [received, destination] : rows) {
        EXPECT_EQ(ImagesFolderDestination(images, QString::fromUtf8(received)), QString::fromUtf8(destination))
            << received;
    }
    // A leaf holding a NUL names no file.
    EXPECT_EQ(ImagesFolderDestination(images, QStringLiteral("D:\\in\\c") + QChar(0) + QStringLiteral(".qntar")), "");
    // A folder given with "." and ".." segments compares in its normal form.
    EXPECT_EQ(ImagesFolderDestination("\\proj\\x\\..\\sceneassets\\images\\", "\\in\\w.qntar"),
              "\\proj\\sceneassets\\images\\w.qntar");
}

// Names compare as the host's file system compares them: letter case
// ignored, after normalising.
TEST(ConnectorReceivedFile, SameFileIgnoresLetterCase)
{
    // In the second row "x\.." drops out first, leaving "D:\proj\images\wood.qntar", which then
    // differs from the other path in letter case only.
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"D:\\Proj\\Images\\Wood.qntar", "d:\\proj\\images\\WOOD.QNTAR", true},
        {"D:\\proj\\x\\..\\images\\wood.qntar", "D:\\PROJ\\IMAGES\\wood.qntar", true},
        {"D:\\proj\\images\\wood.qntar", "D:\\proj\\images\\stone.qntar", false},
    };
    for (const auto& [first, second, same] : rows) {
        EXPECT_EQ(IsSameFile(QString::fromUtf8(first), QString::fromUtf8(second)), same) << first << " " << second;
    }
}

TEST(ConnectorReceivedFile, ScriptTextsEscapeBothPathsForMaxScriptLiterals)
{
    // Each '\' is doubled and each '"' gets a '\' before it. The ".." in the script path stays, so
    // the text takes paths as given, without normalising them.
    EXPECT_EQ(ConnectorScriptText(ReceivedFileKind::Package, "C:\\root\\..\\scripts\\Load.ms", "D:\\a \"q\"\\new.qntar"),
              "filein(\"C:\\\\root\\\\..\\\\scripts\\\\Load.ms\")\n(\n\tcreateOrUpdateQuintariaConnectorQntar "
              "\"D:\\\\a \\\"q\\\"\\\\new.qntar\"\n)\n");
    // Paths that hold place markers themselves. Filling a template with chained QString::arg calls
    // would put the second path into the "%2" of "s%2.ms"; both must stay literal.
    EXPECT_EQ(ConnectorScriptText(ReceivedFileKind::Preset, "s%2.ms", "p%1.qntprs"),
              "filein(\"s%2.ms\")\n(\n\timportQuintariaConnectorPreset \"p%1.qntprs\"\n)\n");
    EXPECT_EQ(ConnectorScriptFile(ReceivedFileKind::Package), "scripts\\QuintariaConnectorLoadQntar.ms");
    EXPECT_EQ(ConnectorScriptFile(ReceivedFileKind::Preset), "scripts\\QuintariaConnectorImportQntprs.ms");
}

// Gives each test its own folder with "images" as the place to copy to and "xdg" as the data
// folder that takes the bin. GoogleTest builds a new fixture object per test, so neither copies
// nor trashed files carry over to the next one.
class ConnectorReplaceWithCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The recycle bin of this test: the home folder and the data folder
        // both lie in the test's folder, so the bin is found there.
        ::setenv("HOME", dir.path().toUtf8().constData(), 1);
        ::setenv("XDG_DATA_HOME", (dir.path() + "/xdg").toUtf8().constData(), 1);
        root = hostForm(dir.path());
        // ReplaceWithCopy fails when the destination's folder is missing, so the folder has to be
        // there before a test copies into it.
        ASSERT_TRUE(QDir(dir.path()).mkpath("images"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("xdg"));
    }

    // Hidden files are listed too, so a temporary file left under a dotted name would show up.
    QStringList imagesFolderFiles() const { return QDir(dir.path() + "/images").entryList(QDir::Files | QDir::Hidden); }
    // Before anything is trashed the bin's folder may not exist; QDir then lists nothing, which
    // reads as an empty bin.
    QStringList trashedFiles() const { return QDir(dir.path() + "/xdg/Trash/files").entryList(QDir::Files); }

    QTemporaryDir dir;
    QString root;
};

TEST_F(ConnectorReplaceWithCopy, ASecondFileSendsTheFirstToTheRecycleBin)
{
    ASSERT_TRUE(writeFile(root + "\\first.qntar", "first"));
    ASSERT_TRUE(writeFile(root + "\\second.qntar", "second"));
    QString destination = root + "\\images\\wood.qntar";
    ASSERT_TRUE(ReplaceWithCopy(root + "\\first.qntar", destination));
    EXPECT_EQ(readFile(destination), "first");
    // Nothing stood at the destination before the first copy, so there was nothing to send to the
    // bin.
    EXPECT_TRUE(trashedFiles().isEmpty());
    ASSERT_TRUE(ReplaceWithCopy(root + "\\second.qntar", destination));
    EXPECT_EQ(readFile(destination), "second");
    EXPECT_EQ(trashedFiles(), QStringList {"wood.qntar"});
    EXPECT_EQ(readFile(hostForm(dir.path() + "/xdg/Trash/files/wood.qntar")), "first");
    // The whole list is compared, so a temporary file left beside the copy would fail the test.
    EXPECT_EQ(imagesFolderFiles(), QStringList {"wood.qntar"});
}

TEST_F(ConnectorReplaceWithCopy, AFailedCopyKeepsTheOlderFileAndLeavesNoTemporaryFile)
{
    QString destination = root + "\\images\\wood.qntar";
    ASSERT_TRUE(writeFile(destination, "older"));
    // The source is missing, so the call must fail while the older file is still in place; the bin
    // checked at the end shows it was never moved.
    EXPECT_FALSE(ReplaceWithCopy(root + "\\missing.qntar", destination));
    // A folder that does not exist cannot take the temporary file.
    ASSERT_TRUE(writeFile(root + "\\new.qntar", "new"));
    EXPECT_FALSE(ReplaceWithCopy(root + "\\new.qntar", root + "\\no-folder\\wood.qntar"));
    EXPECT_EQ(readFile(destination), "older");
    EXPECT_EQ(imagesFolderFiles(), QStringList {"wood.qntar"});
    EXPECT_TRUE(trashedFiles().isEmpty());
}

// A file larger than the copy's block goes over whole, block after block.
TEST_F(ConnectorReplaceWithCopy, AFileOfSeveralBlocksArrivesWhole)
{
    // 5242880 / 2 + 3 = 2621443 bytes. The odd size is no multiple of a block whose size is a
    // power of two above one, so the last block is a short one.
    QByteArray bytes((5 << 20) / 2 + 3, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // i * 7 alone repeats every 256 bytes. Adding i / 4096 shifts the pattern from one
        // 4096-byte stretch to the next: byte 0 is 0, byte 4096 is 1. A stretch copied twice in a
        // row would therefore differ.
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    }
    ASSERT_TRUE(writeFile(root + "\\large.qntar", bytes));
    ASSERT_TRUE(ReplaceWithCopy(root + "\\large.qntar", root + "\\images\\large.qntar"));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both arrays, megabytes of them, on
    // failure.
    EXPECT_TRUE(readFile(root + "\\images\\large.qntar") == bytes);
    EXPECT_EQ(imagesFolderFiles(), QStringList {"large.qntar"});
}

// File names end at a NUL: a destination holding one must not become a
// temporary file (or a copy) under the name cut there.
TEST_F(ConnectorReplaceWithCopy, APathHoldingANulIsRefusedAndLeavesNothing)
{
    ASSERT_TRUE(writeFile(root + "\\new.qntar", "new"));
    // The name a file call that stops at the NUL would see for the destination below.
    const QString cut = root + "\\images\\c";
    EXPECT_FALSE(ReplaceWithCopy(root + "\\new.qntar", cut + QChar(0) + QStringLiteral(".qntar")));
    // Here the source holds the NUL. Cut there, it would name the existing "new.qntar" and the
    // copy would go through, so the refusal must come from looking at the whole string.
    EXPECT_FALSE(ReplaceWithCopy(root + "\\new.qntar" + QChar(0) + QStringLiteral("x"), root + "\\images\\wood.qntar"));
    EXPECT_TRUE(imagesFolderFiles().isEmpty());
}

} // namespace
