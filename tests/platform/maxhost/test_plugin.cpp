// A small plug-in of our own, loaded by the host driver tests as the host
// loads a plug-in: a texture-map class with an automatic parameter block
// (whose rollup is a dialog of the plug-in's template table, with a file-open
// button and a user dialog procedure), a child reference and a back-patched
// pointer saved in its chunks; a global utility class with class data, an
// action table and a menu built when the host announces its menus; a core
// interface; the six entry functions and a DllMain.
#include <IMainThreadTaskManager.h>
#include <gup.h>
#include <iparamb2.h>
#include <max.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

HINSTANCE thePluginModule = nullptr;
int classDataLoads = 0;
int classDataValue = 0;

constexpr Class_ID kMapClassId(0x5151, 0x7272);
constexpr Class_ID kUtilityClassId(0x3333, 0x4444);
constexpr USHORT kLabelChunk = 0x100;
constexpr USHORT kPartnerChunk = 0x101;

class MapClassDesc;
MapClassDesc* GetMapClassDesc();

// Records what the accessor of parameter 2 sees.
class PathAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker*, ParamID, int, TimeValue) override { lastSet = MSTR(v.s); }
    MSTR lastSet;
};
PathAccessor thePathAccessor;

class TestMap : public ReferenceTarget {
public:
    IParamBlock2* block = nullptr;
    ReferenceTarget* child = nullptr;
    ReferenceTarget* partner = nullptr; // not a reference: saved by id, back-patched on load
    MSTR label;

    TestMap();
    Class_ID ClassID() override { return kMapClassId; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? block : i == 1 ? child : nullptr; }
    void SetReference(int i, RefTargetHandle target) override
    {
        if (i == 0) block = static_cast<IParamBlock2*>(target);
        if (i == 1) child = target;
    }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? block : nullptr; }
    IParamBlock2* GetParamBlockByID(short id) override { return block != nullptr && block->ID() == id ? block : nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }
    IOResult Save(ISave* save) override
    {
        save->BeginChunk(kLabelChunk);
        std::u16string text = label.str();
        save->Write(text.data(), static_cast<ULONG>(text.size() * 2), nullptr);
        save->EndChunk();
        save->BeginChunk(kPartnerChunk);
        int id = save->GetRefID(partner);
        save->Write(&id, 4, nullptr);
        save->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* load) override
    {
        while (load->OpenChunk() == IO_OK) {
            if (load->CurChunkID() == kLabelChunk) {
                std::u16string text(load->CurChunkLength() / 2, u'\0');
                load->Read(text.data(), static_cast<ULONG>(text.size() * 2), nullptr);
                label = MSTR(text);
            } else if (load->CurChunkID() == kPartnerChunk) {
                int id = -1;
                load->Read(&id, 4, nullptr);
                load->RecordBackpatch(id, reinterpret_cast<void**>(&partner));
            }
            load->CloseChunk();
        }
        return IO_OK;
    }
};

class MapClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return static_cast<Animatable*>(new TestMap); }
    const MCHAR* ClassName() override { return u"Test Map"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return kMapClassId; }
    const MCHAR* Category() override { return u"Materials"; }
    const MCHAR* InternalName() override { return u"TestMap"; }
    HINSTANCE HInstance() override { return thePluginModule; }
};

MapClassDesc* GetMapClassDesc()
{
    static MapClassDesc desc;
    return &desc;
}

// Built at library load; adds itself to the class descriptor.
ParamBlockDesc2 theParamsDesc(1, u"params", 0, GetMapClassDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI, 0,
    102, 2, 0, 0, nullptr,
    0, u"scale", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 1.5, p_range, 0.0, 10.0, p_end,
    1, u"count", TYPE_INT, 0, 0, p_default, 3, p_end,
    2, u"path", TYPE_FILENAME, 0, 0, p_accessor, &thePathAccessor,
        p_ui, TYPE_FILEOPENBUTTON, 1003, p_caption, 3, p_file_types, 4, p_end,
    p_end);

// The rollup's procedure: logs each message with the path parameter as it
// stands when the message arrives.
struct DlgMessage {
    UINT message;
    WPARAM wParam;
    std::u16string path;
};
class BrowserProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND, UINT message, WPARAM wParam, LPARAM) override
    {
        // The map has no block once the block went while the rollup was open.
        IParamBlock2* block = map->GetParamBlock();
        const MCHAR* path = block != nullptr ? block->GetStr(2) : nullptr;
        log.push_back({message, wParam, path != nullptr ? std::u16string(path) : std::u16string()});
        return message == WM_INITDIALOG ? TRUE : FALSE;
    }
    void DeleteThis() override { ++deleted; }
    std::vector<DlgMessage> log;
    int deleted = 0;
};
BrowserProc theBrowserProc;

const DIALOG_ITEM_ENTRY browserItems[] = {
    {1003, u"BUTTON", u"Load...", BS_PUSHBUTTON | WS_TABSTOP, 7, 4, 206, 21},
    {1005, u"COMBOBOX", nullptr, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 63, 50, 149, 30},
};

TestMap::TestMap() { GetMapClassDesc()->MakeAutoParamBlocks(this); }

// The global utility is also the callback of the plug-in's action table and
// builds the plug-in's menu when the host announces its menus.
constexpr ActionTableId kTableId = 0x7E57;
constexpr ActionContextId kContextId = 0x7E58;
ActionDescription theActions[] = {
    {1, 5, 6, 7},
    {2, 8, 9, 7},
};
int actionsRun[3] = {};

class TestActionTable : public ActionTable {
public:
    TestActionTable() : ActionTable(kTableId, kContextId, MSTR(u"TestActions"))
    {
        BuildActionTable(nullptr, 2, theActions, thePluginModule);
    }
};

ActionTable* theActionTable = nullptr;

class TestUtility : public GUP, public ActionCallback {
public:
    DWORD Start() override
    {
        ++starts;
        return GUPRESULT_KEEP;
    }
    void Stop() override { ++stops; }
    void DeleteThis() override {} // a static object
    BOOL ExecuteAction(int id) override
    {
        if (id < 1 || id > 2) {
            return FALSE;
        }
        ++actionsRun[id];
        return id == 1 ? TRUE : FALSE;
    }
    int starts = 0;
    int stops = 0;
};

// Builds the "Test Tools" sub-menu before the host's Help menu.
void buildTestMenu(void* param, NotifyInfo* info)
{
    if (info == nullptr || info->intcode != NOTIFY_MENU_BUILD || info->callParam == nullptr) {
        return;
    }
    auto* manager = static_cast<MaxSDK::CUI::ICuiMenuManager*>(info->callParam);
    MaxSDK::CUI::ICuiMenu* bar = manager->GetMenuById(MaxSDK::MaxGuid("b4779ebb-a6f0-4815-9777-57c01c0b584c"));
    if (bar == nullptr) {
        return;
    }
    MaxSDK::CUI::ICuiMenu* menu = bar->CreateSubMenu(MaxSDK::MaxGuid("a1b2c3d4-0000-4000-8000-00000000beef"),
                                                      u"Test Tools", MaxSDK::MaxGuid("7e4a0001-0000-4000-8000-000000000006"));
    if (menu == nullptr) {
        return;
    }
    GetCOREInterface()->GetActionManager()->ActivateActionTable(static_cast<ActionCallback*>(static_cast<TestUtility*>(param)), kTableId);
    menu->CreateAction(MaxSDK::MaxGuid("a1b2c3d4-0000-4000-8000-000000000001"), kTableId, 1, u"Run First...");
    menu->CreateAction(MaxSDK::MaxGuid("a1b2c3d4-0000-4000-8000-000000000002"), kTableId, 2);
    menu->CreateAction(MaxSDK::MaxGuid("a1b2c3d4-0000-4000-8000-000000000003"), kTableId, 1, u"First Again",
                       MaxSDK::MaxGuid("a1b2c3d4-0000-4000-8000-000000000002"));
}

class UtilityClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    void* Create(BOOL) override { return static_cast<GUP*>(&utility_); }
    int NumActionTables() override { return 1; }
    ActionTable* GetActionTable(int i) override
    {
        if (i != 0) {
            return nullptr;
        }
        // Made on the host heap on first request; the host owns it from then on.
        if (theActionTable == nullptr) {
            theActionTable = new TestActionTable;
        }
        return theActionTable;
    }
    TestUtility* Utility() { return &utility_; }
    const MCHAR* ClassName() override { return u"Test Utility"; }
    SClass_ID SuperClassID() override { return GUP_CLASS_ID; }
    Class_ID ClassID() override { return kUtilityClassId; }
    const MCHAR* Category() override { return u""; }
    IOResult Save(ISave* save) override
    {
        save->BeginChunk(0x9CE);
        save->Write(&classDataValue, 4, nullptr);
        save->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* load) override
    {
        ++classDataLoads;
        while (load->OpenChunk() == IO_OK) {
            if (load->CurChunkID() == 0x9CE) {
                load->Read(&classDataValue, 4, nullptr);
            }
            load->CloseChunk();
        }
        return IO_OK;
    }

private:
    TestUtility utility_;
};

UtilityClassDesc theUtilityDesc;

// A core interface: registers itself by id when built.
class TestCore : public FPStaticInterface {
public:
    DECLARE_DESCRIPTOR(TestCore)

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override
    {
        if (fid != 0) {
            return FPS_NO_SUCH_FUNCTION;
        }
        result.Load(TYPE_INT, p->params[0].i + p->params[1].i);
        return FPS_OK;
    }
};

TestCore theTestCore(Interface_ID(0x1234, 0x5678), u"ITestCore", 0, nullptr, FP_CORE,
    0, u"add", 0, TYPE_INT, 0, 2, u"a", 0, TYPE_INT, FPP_IN_PARAM, u"b", 0, TYPE_INT, FPP_IN_PARAM,
    p_end);

} // namespace

extern "C" QNT_STRING_TABLE_EXPORT const STRINGTABLE_ENTRY QntStringTable[] = {
    {1, u"Test plug-in"}, {2, u"Test Browser"}, {3, u"Browse for test files"}, {4, u"Test files (*.tst)|*.tst|"},
    {5, u"Runs the first command"}, {6, u"First"}, {7, u"TestActions"}, {8, u"Runs the second command"},
    {9, u"Second"}, {0, nullptr}};
extern "C" QNT_DIALOG_TABLE_EXPORT const DIALOG_TEMPLATE_ENTRY QntDialogTable[] = {
    {102, WS_CHILD | WS_VISIBLE | DS_SETFONT, 222, 85, u"MS Sans Serif", 8, browserItems, 2},
    {0, 0, 0, 0, nullptr, 0, nullptr, 0}};

EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH && thePluginModule == nullptr) {
        thePluginModule = module;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

EXPORT const MCHAR* LibDescription()
{
    static const MCHAR* text = nullptr;
    if (text == nullptr) {
        LoadStringW(thePluginModule, 1, reinterpret_cast<LPWSTR>(&text), 0);
    }
    return text;
}
EXPORT int LibNumberClasses() { return 2; }
EXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? GetMapClassDesc() : i == 1 ? static_cast<ClassDesc*>(&theUtilityDesc) : nullptr; }
EXPORT ULONG LibVersion() { return 0x71484600; }
// Succeeds only when the process attach came first.
EXPORT int LibInitialize()
{
    RegisterNotification(buildTestMenu, theUtilityDesc.Utility(), NOTIFY_MENU_BUILD);
    return thePluginModule != nullptr ? TRUE : FALSE;
}
// A task of the plug-in's own code, posted at shut-down: it counts itself and
// posts one follow-up task.
int* shutdownTaskRuns = nullptr;
class CountingTask : public MainThreadTask {
public:
    CountingTask(int* runs, bool postFollowUp) : runs_(runs), postFollowUp_(postFollowUp) {}
    void Execute() override
    {
        ++*runs_;
        if (postFollowUp_) {
            post(runs_, false);
        }
    }
    static void post(int* runs, bool postFollowUp)
    {
        auto* manager = static_cast<MaxSDK::IMainThreadTaskManager*>(GetCOREInterface(MAINTHREADTASKMANAGER_INTERFACE_ID));
        manager->PostTask(new CountingTask(runs, postFollowUp));
    }

private:
    int* runs_;
    bool postFollowUp_;
};

EXPORT int LibShutdown()
{
    UnRegisterNotification(buildTestMenu, theUtilityDesc.Utility(), NOTIFY_MENU_BUILD);
    if (shutdownTaskRuns != nullptr) {
        CountingTask::post(shutdownTaskRuns, true);
        shutdownTaskRuns = nullptr;
    }
    return TRUE;
}
EXPORT void TestPluginCountShutdownTasks(int* runs) { shutdownTaskRuns = runs; }
EXPORT int TestPluginActionsRun(int id) { return id >= 1 && id <= 2 ? actionsRun[id] : -1; }
EXPORT int TestPluginUtilityStarts() { return theUtilityDesc.Utility()->starts; }
EXPORT int TestPluginUtilityStops() { return theUtilityDesc.Utility()->stops; }

EXPORT int TestPluginClassDataLoads() { return classDataLoads; }
EXPORT void TestPluginSetClassData(int value) { classDataValue = value; }
EXPORT int TestPluginClassData() { return classDataValue; }
EXPORT const MCHAR* TestPluginLastPathSet() { return thePathAccessor.lastSet.data(); }
EXPORT void TestPluginSetPartner(ReferenceTarget* map, ReferenceTarget* partner)
{
    if (auto* testMap = dynamic_cast<TestMap*>(map)) testMap->partner = partner;
}
EXPORT ReferenceTarget* TestPluginPartner(ReferenceTarget* map)
{
    auto* testMap = dynamic_cast<TestMap*>(map);
    return testMap != nullptr ? testMap->partner : nullptr;
}

// Installs the rollup's procedure on the "params" block, as a plug-in does
// after the class descriptor made its dialogs.
EXPORT void TestPluginInstallDlgProc() { GetMapClassDesc()->SetUserDlgProc(&theParamsDesc, &theBrowserProc); }
EXPORT const std::vector<DlgMessage>* TestPluginDlgLog() { return &theBrowserProc.log; }
EXPORT int TestPluginDlgProcDeletes() { return theBrowserProc.deleted; }
EXPORT ParamMap2UserDlgProc* TestPluginParamsDlgProc() { return theParamsDesc.GetUserDlgProc(0); }
