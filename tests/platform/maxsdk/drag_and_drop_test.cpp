// The host's drag-and-drop framework as a plug-in uses it: its clip format
// and file drop type in the host's tables, a handler installed on a window,
// a drop of files delivered through drag-enter and drop.
#include <DragAndDrop.h>
#include <host_controls.h>
#include <max.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

FORMATETC dropFormat() { return FORMATETC {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

} // namespace

namespace {

constexpr int kTestDropType = 0x7E5D;

class TestFileDropType : public FileDropType {
public:
    TestFileDropType() { fileDropTypes.Append(1, &self_); }
    int TypeCode() override { return kTestDropType; }
    bool IsPackageFile(const MCHAR* name) override
    {
        std::u16string text(name);
        return text.size() > 4 && text.compare(text.size() - 4, 4, u".tst") == 0;
    }

private:
    FileDropType* self_ = this;
};

// Reads the first file name of a shell drop, as a plug-in's format does.
class TestClipFormat : public DropClipFormat {
public:
    TestClipFormat() { clipFmts.Append(1, &self_); }
    bool CheckClipFormat(IDataObject* data) override
    {
        FORMATETC format = dropFormat();
        return data->QueryGetData(&format) == S_OK;
    }
    DropType* ParseDataObject(IDataObject* data) override
    {
        FileDropType::current_package.Clear();
        FORMATETC format = dropFormat();
        STGMEDIUM medium {};
        if (data->GetData(&format, &medium) == S_OK) {
            char16_t name[259];
            DragQueryFileW(static_cast<HDROP>(medium.hGlobal), 0, name, 259);
            ReleaseStgMedium(&medium);
            FileDropType::current_package.Add(name);
        }
        return FileDropType::current_package.Count() > 0 ? FileDropType::FindDropType(FileDropType::current_package[0], data)
                                                         : nullptr;
    }

private:
    DropClipFormat* self_ = this;
};

class TestHandler : public DragAndDropHandler {
public:
    HRESULT HandleDragEnter(HWND, IDataObject* data, DWORD, POINT, DWORD* effect) override
    {
        DropClipFormat* format = DropClipFormat::FindClipFormat(data);
        current = format != nullptr ? format->ParseDataObject(data) : nullptr;
        *effect = current != nullptr ? DROPEFFECT_COPY | DROPEFFECT_LINK : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT HandleDrop(HWND, IDataObject*, DWORD, POINT, DWORD*) override
    {
        ++drops;
        if (current == nullptr || !current->Load(true)) {
            return E_FAIL;
        }
        if (current->TypeCode() == DROPSCRIPT_DROPTYPE) {
            MacroEntry* macro = DropScriptDropType::current_dropscript;
            if (macro != nullptr && macro->Check(0) != 0) {
                macro->Execute();
                return S_OK;
            }
            return E_FAIL;
        }
        return current->TypeCode() == kTestDropType ? S_OK : E_FAIL;
    }
    DropType* current = nullptr;
    int drops = 0;
};

TEST(HostDragAndDrop, DropOfThreeFilesReachesTheWindowsHandlerWithTheFirstName)
{
    auto format = std::make_unique<TestClipFormat>();
    auto type = std::make_unique<TestFileDropType>();
    // The bases looked the manager up among the core interfaces.
    ASSERT_NE(DropType::dndMgr, nullptr);
    EXPECT_EQ(DropType::dndMgr, static_cast<IDragAndDropMgr*>(GetCOREInterface(DND_MGR_INTERFACE)));
    TestHandler handler;
    HWND viewport = GetCOREInterface()->GetMAXHWnd();
    ASSERT_TRUE(DropType::dndMgr->EnableDandD(viewport, TRUE, &handler));

    IDataObject* files = win32test::CreateFileDropDataObject({u"C:\\one.tst", u"C:\\two.tst", u"C:\\three.tst"});
    DWORD effect = 0;
    EXPECT_EQ(HostControl::DragAndDrop(viewport, files, POINT {10, 20}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY | DROPEFFECT_LINK);
    EXPECT_EQ(handler.current, type.get());
    ASSERT_EQ(FileDropType::current_package.Count(), 1);
    EXPECT_EQ(std::u16string(FileDropType::current_package[0]), u"C:\\one.tst");
    files->Release();

    // A file of no registered type shows no effect and is not dropped.
    IDataObject* image = win32test::CreateFileDropDataObject({u"C:\\photo.png"});
    EXPECT_EQ(HostControl::DragAndDrop(viewport, image, POINT {0, 0}, &effect), E_FAIL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(handler.drops, 1);
    image->Release();

    // A drop script runs when its check answers non-zero.
    DropScriptDropType script;
    MacroEntry macro(u"CreateTestMap", 1);
    DropScriptDropType::current_dropscript = &macro;
    handler.current = &script;
    EXPECT_EQ(handler.HandleDrop(viewport, nullptr, 0, POINT {0, 0}, &effect), S_OK);
    EXPECT_EQ(macro.RunCount(), 1);
    EXPECT_EQ(macro.ChecksAsked(), std::vector<int> {0});
    DropScriptDropType::current_dropscript = nullptr;

    // A window without a handler takes no drop.
    DropType::dndMgr->EnableDandD(viewport, FALSE);
    IDataObject* again = win32test::CreateFileDropDataObject({u"C:\\one.tst"});
    EXPECT_EQ(HostControl::DragAndDrop(viewport, again, POINT {0, 0}, &effect), E_FAIL);
    again->Release();

    // The tables lose the entries when the objects go.
    format.reset();
    type.reset();
    EXPECT_EQ(DropClipFormat::clipFmts.Count(), 0);
    EXPECT_EQ(FileDropType::fileDropTypes.Count(), 0);
    EXPECT_EQ(FileDropType::FindDropType(u"C:\\one.tst"), nullptr);
    EXPECT_EQ(win32test::LiveDataObjects(), 0);
    FileDropType::current_package.Clear();
}

} // namespace
