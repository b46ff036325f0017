// Package files dropped on the host's main window: the drop handler the
// plug-in installs writes the first path to "QuintariaDnD.txt" and runs the
// drop script; other drop types and data objects are refused.
#include "ui_test_support.h"

#include <DragAndDrop.h>
#include <maxapi.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace PluginTest;
namespace fs = std::filesystem;

constexpr int kPackageDropType = 0x31FB89C0;
// The standard E_FAIL code, cast because the literal is unsigned and HRESULT is signed.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);

fs::path DropListFile(const StartedPlugin& plugin) { return plugin.Folders().Root() / "temp" / "QuintariaDnD.txt"; }

struct DropResult {
    HRESULT result = 0;
    DWORD effect = 0;
};

// Takes over the caller's reference: the object is released after the drop and must not be used
// again. The LiveDataObjects checks rely on this, since a count above zero then means that someone
// else still holds a reference.
DropResult Drop(IDataObject* dataObject)
{
    DropResult drop;
    drop.result = HostControl::DragAndDrop(GetCOREInterface()->GetMAXHWnd(), dataObject, POINT {10, 20}, &drop.effect);
    dataObject->Release();
    return drop;
}

DropResult DropFiles(const std::vector<std::u16string>& files) { return Drop(win32test::CreateFileDropDataObject(files)); }

// Searches the host's shared table by type code, because other drop types can be registered there
// too; null when the plug-in's type is absent.
FileDropType* PackageDropType()
{
    for (int i = 0; i < FileDropType::fileDropTypes.Count(); ++i) {
        if (FileDropType::fileDropTypes[i]->TypeCode() == kPackageDropType) {
            return FileDropType::fileDropTypes[i];
        }
    }
    return nullptr;
}

// The drop script's answer, and what the list file held when it ran.
struct DropScript {
    int answer = 1;
    std::vector<std::string> listFileSeen;
};

// The hook stands in for the script and reads the list file at the moment the script would run,
// which proves that the file was written first. It keeps `script` by reference, so that object
// must outlive any drop that can run the hook; the path is copied.
void HookDropScript(DropScript& script, const fs::path& listFile)
{
    ScriptEngineControl::AddHook(MSTR(u"QuintariaDnD.ms"), [&script, listFile](const MSTR&) {
        script.listFileSeen.push_back(ReadFile(listFile));
        return script.answer;
    });
}

std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

TEST(PackageDrop, FirstOfThreePackagesIsWrittenAloneAndTheDropScriptAnswers)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    DropScript script;
    HookDropScript(script, DropListFile(plugin));
    const std::vector<std::u16string> files = {u"C:\\packages\\first.qntar", u"C:\\packages\\second.qntar",
                                               u"C:\\packages\\third.qntar"};
    // Only the result follows the script's answer: 1 gives S_OK and 0 gives the failure code,
    // while the reported effect stays copy and link in both rounds.
    for (int answer : {1, 0}) {
        script.answer = answer;
        script.listFileSeen.clear();
        win32test::ClearCursorsSet();
        DropResult drop = DropFiles(files);
        EXPECT_EQ(drop.effect, static_cast<DWORD>(DROPEFFECT_COPY | DROPEFFECT_LINK));
        EXPECT_EQ(drop.result, answer == 1 ? S_OK : kFail);
        ASSERT_EQ(script.listFileSeen.size(), 1u);
        EXPECT_EQ(script.listFileSeen[0], "C:\\packages\\first.qntar");
        // The run list is not cleared between the rounds, so only its last entry is looked at.
        auto runs = ScriptEngineControl::FileRuns();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back().path.str(), InstallRoot() + u"scripts\\QuintariaDnD.ms");
        // The wait cursor shows during the drop; the one before comes back.
        auto cursors = win32test::CursorsSet();
        ASSERT_EQ(cursors.size(), 2u);
        EXPECT_EQ(cursors[0], 32514u);
        EXPECT_NE(cursors[1], 32514u);
    }
    // Two drops of three files each leave one entry, so the list neither grows from drop to drop
    // nor takes the second and third file.
    EXPECT_EQ(FileDropType::current_package.Count(), 1);
    EXPECT_EQ(win32test::LiveDataObjects(), 0);
}

TEST(PackageDrop, PackageFileNamesEndInLowerCaseQntarAfterAtLeastOneCharacter)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    FileDropType* type = PackageDropType();
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->IsDropType(kPackageDropType));
    EXPECT_FALSE(type->IsDropType(7));
    // The refused names each miss one part of the rule: nothing before the dot, upper case, no
    // dot, the ending in the middle of the name, or a letter after it.
    const struct {
        const char16_t* name;
        bool package;
    } rows[] = {
        {u"a.qntar", true},          {u".qntar", false},       {u"A.QNTAR", false},
        {u"a.Qntar", false},         {u"C:\\p\\m.qntar", true}, {u"m.qntar.png", false},
        {u"qntar", false},           {u"", false},             {u"m.qntarx", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(type->IsPackageFile(row.name), row.package) << Utf8(row.name);
    }
    EXPECT_FALSE(type->IsPackageFile(nullptr));
}

// A host file drop type of image files, registered after the plug-in's.
class ImageDropType : public FileDropType {
public:
    ImageDropType()
    {
        // Append takes the address of an array of elements, so the pointer needs a variable of its
        // own.
        FileDropType* self = this;
        fileDropTypes.Append(1, &self);
    }
    int TypeCode() override { return 3; }
    bool IsPackageFile(const MCHAR* name) override { return std::u16string_view(name).ends_with(u".png"); }
};

// A clip format that turns an empty data object into the drop-script type.
class DropScriptClipFormat : public DropClipFormat {
public:
    DropScriptClipFormat()
    {
        DropClipFormat* self = this;
        clipFmts.Append(1, &self);
    }
    // Accepts whatever is dropped, so even an empty data object reaches ParseDataObject.
    bool CheckClipFormat(IDataObject*) override { return true; }
    // Hands out the address of a member, so this format must live until the drop is over.
    DropType* ParseDataObject(IDataObject*) override { return &type_; }

private:
    DropScriptDropType type_;
};

TEST(PackageDrop, OtherDropTypesAndDataObjectsAreRefused)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    DropScript script;
    HookDropScript(script, DropListFile(plugin));

    // Shell data without files, and a file no drop type takes.
    DropResult empty = Drop(win32test::CreateEmptyDataObject());
    // No effect at all means that no drop type took the data. The image drop below differs: a type
    // accepts it, so the effect is copy and link, but the handler still returns failure because
    // the type is not the package type.
    EXPECT_EQ(empty.effect, 0u);
    EXPECT_EQ(empty.result, kFail);
    DropResult text = DropFiles({u"C:\\notes.txt"});
    EXPECT_EQ(text.effect, 0u);
    EXPECT_EQ(text.result, kFail);

    {
        // Scoped to this block, so that the extra type is gone before the drop-script cases start.
        ImageDropType images;
        DropResult image = DropFiles({u"C:\\textures\\wood.png"});
        EXPECT_EQ(image.effect, static_cast<DWORD>(DROPEFFECT_COPY | DROPEFFECT_LINK));
        EXPECT_EQ(image.result, kFail);
    }
    EXPECT_TRUE(script.listFileSeen.empty());

    {
        DropScriptClipFormat scripts;
        // `check` is the macro's answer when asked whether it is enabled: with 0 it is asked once
        // and not run, with 1 it is asked once and run once.
        for (int check : {0, 1}) {
            MacroEntry macro(MSTR(u"DropMacro"), check);
            DropScriptDropType::current_dropscript = &macro;
            DropResult drop = Drop(win32test::CreateEmptyDataObject());
            EXPECT_EQ(drop.result, check == 1 ? S_OK : kFail);
            EXPECT_EQ(macro.RunCount(), check);
            EXPECT_EQ(macro.ChecksAsked(), std::vector<int> {0});
            // The macro dies at the end of this round, so the shared pointer must be cleared
            // first; the drop after the loop also relies on its being null.
            DropScriptDropType::current_dropscript = nullptr;
        }
        // Without a macro nothing is handled.
        EXPECT_EQ(Drop(win32test::CreateEmptyDataObject()).result, kFail);
    }
    EXPECT_TRUE(script.listFileSeen.empty());
    EXPECT_EQ(win32test::LiveDataObjects(), 0);
}

TEST(PackageDrop, AListFileThatCannotBeWrittenRunsNoScript)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    DropScript script;
    HookDropScript(script, DropListFile(plugin));
    // Opening a folder for writing fails, whatever rights the user has. The call also creates the
    // parent folder if needed, so a missing parent is not what makes the write fail.
    fs::create_directories(DropListFile(plugin)); // a folder where the file goes
    DropResult drop = DropFiles({u"C:\\packages\\first.qntar"});
    EXPECT_EQ(drop.result, kFail);
    EXPECT_TRUE(script.listFileSeen.empty());
    EXPECT_TRUE(ScriptEngineControl::FileRuns().empty());
}

TEST(PackageDrop, APathOutsideAsciiIsWrittenWholeAsUtf8)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    DropScript script;
    HookDropScript(script, DropListFile(plugin));
    // Covers each longer UTF-8 length: the two German letters take two bytes each, the two Chinese
    // characters three each, and the last symbol, a surrogate pair in UTF-16, takes four.
    const std::u16string path = u"C:\\Pakete\\Gr\u00f6\u00dfe \u6750\u8d28 \U0001F3A8.qntar";
    DropResult drop = DropFiles({path});
    EXPECT_EQ(drop.result, S_OK);
    ASSERT_EQ(script.listFileSeen.size(), 1u);
    EXPECT_EQ(script.listFileSeen[0], Utf8(path));
    // Read again after the drop: the file is still there once the script has finished.
    EXPECT_EQ(ReadFile(DropListFile(plugin)), Utf8(path));
}

TEST(PackageDrop, ShutDownRemovesTheHandlerFromTheMainWindow)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    // Shows that a handler was installed, so the null after shutdown means removal and not a
    // handler that never existed.
    EXPECT_NE(IDragAndDropMgr::Instance().GetHandler(GetCOREInterface()->GetMAXHWnd()), nullptr);
    plugin.Shutdown();
    EXPECT_EQ(IDragAndDropMgr::Instance().GetHandler(GetCOREInterface()->GetMAXHWnd()), nullptr);
    DropScript script;
    // This hook is expected never to run, so its path need not exist.
    HookDropScript(script, fs::temp_directory_path() / "unused");
    win32test::ClearCursorsSet();
    EXPECT_EQ(DropFiles({u"C:\\packages\\first.qntar"}).result, kFail);
    EXPECT_TRUE(script.listFileSeen.empty());
}

} // namespace
