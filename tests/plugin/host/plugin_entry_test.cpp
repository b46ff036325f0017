// The staged plug-in loaded as the host loads it: its entry functions, its
// class descriptors, start-up and shut-down with the engine choice, the
// notifications it registers and the class data it keeps in scene files.
#include "staged_plugin.h"

#include "scene_file.h"

#include <IMtlRender_Compatibility.h>
#include <IPathConfigMgr.h>
#include <max.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace PluginTest;

// The tests find descriptors by these ids and not by position. Graph node, output node, menu
// manager is also the order in which ClassDescriptorsAnswerTheHostsQueries expects
// Plugin().Classes() to list them.
constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);
constexpr Class_ID kOutputNodeClass(0x39670366, 0x5b80451d);
constexpr Class_ID kMenuManagerClass(0x18f74f53, 0x51d0461a);
// The start-up test expects one registration for each of these codes after Initialize and none
// after Shutdown. A code the plug-in registers but that is not listed here goes unchecked.
constexpr int kNotificationCodes[] = {NOTIFY_MENU_BUILD, NOTIFY_FILE_PRE_OPEN, NOTIFY_FILE_POST_OPEN,
                                      NOTIFY_POST_SCENE_DATA_LOADED, NOTIFY_POST_IMPORT,
                                      NOTIFY_PROJECT_FOLDER_CHANGED};

template <typename Fn>
Fn Entry(const char* name)
{
    // The signature comes from the caller's Fn alone and nothing checks it against the export. A
    // name that is not exported gives null, which must not be called.
    return reinterpret_cast<Fn>(GetProcAddress(Plugin().Module(), name));
}

// The downcast is unchecked: it relies on the graph node's descriptor really being a ClassDesc2. A
// null from FindClass passes through as null.
ClassDesc2* GraphNodeDesc() { return static_cast<ClassDesc2*>(Plugin().FindClass(kGraphNodeClass)); }

// A std::u16string cannot be built from a null pointer, so null turns into a visible marker and a
// comparison fails with a readable value.
std::u16string Text(const MCHAR* text) { return text != nullptr ? std::u16string(text) : std::u16string(u"(null)"); }

// The engine library LibInitialize asked for: the last load under "../bin/".
win32test::LibraryLoad EngineLoad()
{
    // With no match this default record is returned and the callers' comparison of the path fails.
    // Callers empty the load record before Initialize, so a load from an earlier test is not
    // picked up.
    win32test::LibraryLoad found;
    for (const win32test::LibraryLoad& load : win32test::LibraryLoads()) {
        // There is no break: a later match overwrites an earlier one, which is what makes the
        // result the last load.
        if (load.path.find(u"../bin/") != std::u16string::npos) {
            found = load;
        }
    }
    return found;
}

// The trailing backslash matters because the expected paths are built by plain appending. The
// engine path therefore mixes separators, as in folder\../bin/quintaria_sse2_blend.dll.
std::u16string PluginFolder() { return HostForm(StagedPlugin().parent_path()) + u"\\"; }

TEST(PluginEntry, EntryFunctionsAnswerVersionClassesAndDescription)
{
    ASSERT_TRUE(Plugin().IsLoaded());
    EXPECT_EQ(Plugin().Version(), 0x71484600u);
    EXPECT_EQ(Entry<int (*)()>("LibNumberClasses")(), 3);
    auto classDesc = Entry<ClassDesc* (*)(int)>("LibClassDesc");
    ASSERT_EQ(Plugin().Classes().size(), 3u);
    EXPECT_EQ(classDesc(0), Plugin().Classes()[0]);
    // Index 3 is one past the last of the three classes and -1 lies below the first; both ends of
    // the range must answer null.
    EXPECT_EQ(classDesc(3), nullptr);
    EXPECT_EQ(classDesc(-1), nullptr);
    auto description = Entry<const MCHAR* (*)()>("LibDescription");
    const MCHAR* first = description();
    // This compares pointers, not text: the second call has to hand out the same buffer as the
    // first.
    EXPECT_EQ(description(), first);
    EXPECT_FALSE(Text(first).empty());
    // The library entry kept the module handle and turned thread notices off.
    std::vector<HMODULE> disabled = win32test::ThreadCallsDisabled();
    EXPECT_NE(std::find(disabled.begin(), disabled.end(), Plugin().Module()), disabled.end());
}

TEST(PluginEntry, ClassDescriptorsAnswerTheHostsQueries)
{
    // One expected descriptor. The rows are matched with Plugin().Classes() by index, so their
    // order counts.
    struct Row {
        Class_ID id;
        std::u16string className, internalName;
        SClass_ID superClass;
        int isPublic;
        Class_ID subClass;
        bool compatibility;
    };
    const Row rows[] = {
        {kGraphNodeClass, u"Quintaria2", u"Quintaria2", TEXMAP_CLASS_ID, 1, Class_ID(0x0ef12512, 0x11351ed1), true},
        {kOutputNodeClass, u"Quintaria2 Output", u"Quintaria2Output", TEXMAP_CLASS_ID, 0, Class_ID(), true},
        {kMenuManagerClass, u"Quintaria2 Menu Manager", u"Quintaria2MenuManager", GUP_CLASS_ID, 0, Class_ID(), false},
    };
    // An ASSERT, because the loop below uses the row index on Classes() and would run past its end
    // if the plug-in listed fewer.
    ASSERT_EQ(Plugin().Classes().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        ClassDesc* desc = Plugin().Classes()[i];
        // Narrowing character by character loses nothing here, as the expected names are plain
        // ASCII.
        SCOPED_TRACE(std::string(row.className.begin(), row.className.end()));
        EXPECT_EQ(desc->ClassID(), row.id);
        EXPECT_EQ(Text(desc->ClassName()), row.className);
        // The cached text: the same object on every query, localised or not.
        EXPECT_EQ(desc->ClassName(), desc->ClassName());
        EXPECT_EQ(desc->NonLocalizedClassName(), desc->ClassName());
        EXPECT_EQ(Text(desc->InternalName()), row.internalName);
        EXPECT_EQ(Text(desc->Category()), u"Materials");
        EXPECT_EQ(desc->SuperClassID(), row.superClass);
        EXPECT_EQ(desc->IsPublic(), row.isPublic);
        EXPECT_EQ(desc->SubClassID(), row.subClass);
        EXPECT_EQ(desc->HInstance(), Plugin().Module());
        EXPECT_EQ(desc->NeedsToSave(), FALSE);
        FPInterface* compatibility = desc->GetInterface(IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID);
        // Both texture maps must offer the interface and the menu manager must not. The block
        // below is then skipped for the menu manager, whose pointer is null.
        ASSERT_EQ(compatibility != nullptr, row.compatibility);
        if (compatibility != nullptr) {
            auto* mtlRender = static_cast<IMtlRender_Compatibility_MtlBase*>(compatibility->GetDesc());
            // The spelling "Compability" is the expected text; correcting it here would make the
            // comparison fail.
            EXPECT_EQ(mtlRender->internal_name.str(), u"IMtlRender_Compability_MtlBase");
            EXPECT_EQ(mtlRender->cd, desc);
            // The texture map's own descriptor is passed where a renderer's belongs, and the
            // answer must still be yes.
            EXPECT_TRUE(mtlRender->IsCompatibleWithRenderer(*desc));
        }
    }
}

TEST(PluginEntry, StaticBlockDescriptorsComeFirstWithEveryParameterAndOption)
{
    ClassDesc2* desc = GraphNodeDesc();
    // At least three, not exactly three: further descriptors can be added to the class at run
    // time, as the file pre-open test does. The static ones must hold indexes 0 to 2.
    ASSERT_GE(desc->NumParamBlockDescs(), 3);
    struct BlockRow {
        BlockID id;
        std::u16string name;
        int flags, refNo, dialog, title, params;
    };
    // Index and block id differ by one: index 0 holds block 1 and index 2 holds block 3. Flags are
    // compared as a whole value, so an additional flag fails as much as a missing one.
    const BlockRow blocks[] = {
        {1, u"params", 0x0006, 1, 102, 8, 1},
        {2, u"QuintariaDynamicTweaks", 0x0020, -1, 0, 0, 0},
        {3, u"Presets", 0x0402, 3, 0, 0, 2},
    };
    for (int i = 0; i < 3; ++i) {
        const BlockRow& row = blocks[i];
        ParamBlockDesc2* block = desc->GetParamBlockDesc(i);
        SCOPED_TRACE(std::string(row.name.begin(), row.name.end()));
        EXPECT_EQ(block->ID, row.id);
        EXPECT_EQ(Text(block->int_name), row.name);
        EXPECT_EQ(block->local_name, 0);
        EXPECT_EQ(block->cd, desc);
        EXPECT_EQ(block->flags, row.flags);
        EXPECT_EQ(block->ref_no, row.refNo);
        EXPECT_EQ(block->dlg_template, row.dialog);
        EXPECT_EQ(block->title, row.title);
        EXPECT_EQ(block->test_flags, 0);
        EXPECT_EQ(block->rollup_flags, 0);
        EXPECT_EQ(block->dlgProc, nullptr);
        EXPECT_EQ(block->Count(), row.params);
        EXPECT_TRUE(block->IsValid());
    }
    // One expected parameter. The name, caption and file type columns hold string table ids, not
    // texts, and a control of -1 means the parameter has no dialog control.
    struct ParamRow {
        BlockID block;
        ParamID id;
        std::u16string name;
        int nameString, caption, fileTypes, assetType, control;
    };
    const ParamRow params[] = {
        {1, 2, u"QuintariaFilePath", 10, 9, 6, 1, 1003},
        {3, 0, u"ExportPresetFilePath", 15, 13, 14, 0, -1},
        {3, 1, u"ImportPresetFilePath", 15, 16, 14, 0, -1},
    };
    for (const ParamRow& row : params) {
        SCOPED_TRACE(std::string(row.name.begin(), row.name.end()));
        // The lookup goes by block id here, unlike the loop above, which goes by index: block 3 is
        // found at index 2.
        ParamBlockDesc2* block = desc->GetParamBlockDescByID(row.block);
        ASSERT_NE(block, nullptr);
        // IDtoIndex is negative for an id the block lacks, so this has to hold before GetParamDef
        // is asked for the definition.
        ASSERT_GE(block->IDtoIndex(row.id), 0);
        const ParamDef& def = block->GetParamDef(row.id);
        EXPECT_EQ(Text(def.int_name), row.name);
        EXPECT_EQ(def.type, TYPE_FILENAME);
        EXPECT_EQ(def.flags, 0);
        EXPECT_EQ(def.local_name, row.nameString);
        EXPECT_EQ(def.caption, row.caption);
        EXPECT_EQ(def.file_types, row.fileTypes);
        EXPECT_EQ(def.asset_type_id, row.assetType);
        EXPECT_NE(def.accessor, nullptr);
        if (row.control >= 0) {
            EXPECT_EQ(def.ctrl_type, TYPE_FILEOPENBUTTON);
            // Comparing with a one-element vector also proves that no second control is bound to
            // the parameter.
            EXPECT_EQ(def.ctrl_IDs, std::vector<int> {row.control});
        } else {
            EXPECT_EQ(def.ctrl_type, -1);
        }
    }
    // The two preset paths share their accessor; the package path has its own.
    ParamBlockDesc2* presets = desc->GetParamBlockDescByID(3);
    // An accessor is shared when the pointers are equal, so setting either preset path reaches the
    // same object.
    EXPECT_EQ(presets->GetParamDef(0).accessor, presets->GetParamDef(1).accessor);
    EXPECT_NE(desc->GetParamBlockDescByID(1)->GetParamDef(2).accessor, presets->GetParamDef(0).accessor);
    // Their texts come from the string table.
    auto loadString = [](int id) {
        const MCHAR* text = nullptr;
        // With a buffer size of 0, LoadStringW copies nothing and stores a pointer to the resource
        // text itself in the variable passed as the buffer, hence the cast of its address.
        int length = LoadStringW(Plugin().Module(), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
        // The resource text need not end in a null character, so the returned length has to bound
        // it. For an id without a string the length is 0 and the pointer stays null, which yields
        // an empty string.
        return std::u16string(text != nullptr ? text : u"", static_cast<std::size_t>(length));
    };
    // Ids 6, 14 and 9 are the ones the parameter rows name as file types and caption. A filter is
    // made of pairs, a description and its pattern, each ended by a bar.
    EXPECT_EQ(loadString(6), u"Quintaria archives files (*.qntar)|*.qntar|Quintaria files (*.xml)|*.xml|");
    EXPECT_EQ(loadString(14), u"Quintaria Preset (*.qntprs)|*.qntprs|");
    EXPECT_EQ(loadString(9), u"Browse for Quintarias");
    EXPECT_TRUE(loadString(5).empty());
}

TEST(PluginEntry, ASecondProcessAttachKeepsTheFirstModuleHandle)
{
    auto dllMain = Entry<BOOL (*)(HINSTANCE, DWORD, LPVOID)>("DllMain");
    ASSERT_NE(dllMain, nullptr);
    // The address of this local serves as a module handle that is certain to differ from the real
    // one.
    int other = 0;
    EXPECT_EQ(dllMain(reinterpret_cast<HINSTANCE>(&other), DLL_PROCESS_ATTACH, nullptr), TRUE);
    // The detach is sent with the same foreign handle. After both calls the descriptors must still
    // report the handle from the real load.
    EXPECT_EQ(dllMain(reinterpret_cast<HINSTANCE>(&other), DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(Plugin().Classes()[0]->HInstance(), Plugin().Module());
}

TEST(PluginEntry, MenuManagerCreateHandsOutTheOneMenuAndClearsTheDropState)
{
    ClassDesc* desc = Plugin().FindClass(kMenuManagerClass);
    ASSERT_NE(desc, nullptr);
    IDataObject* dataObject = win32test::CreateEmptyDataObject();
    // The drop state is static, so it is filled by hand first; otherwise the checks after Create
    // could pass without anything having been cleared.
    FileDropType::drag_setting = MSTR(u"D:\\drag.qntar");
    FileDropType::current_package.Add(u"D:\\drag.qntar");
    DropType::current_dataobject = dataObject;
    DropType::loaded = true;
    void* first = desc->Create(FALSE);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(FileDropType::drag_setting.isNull());
    EXPECT_EQ(FileDropType::current_package.Count(), 0);
    EXPECT_EQ(DropType::current_dataobject, nullptr);
    EXPECT_FALSE(DropType::loaded);
    // The loading flag makes no difference: TRUE returns the same object that FALSE did.
    EXPECT_EQ(desc->Create(TRUE), first);
    auto* menu = static_cast<GUP*>(first);
    EXPECT_EQ(menu->Start(), GUPRESULT_KEEP);
    menu->Stop();
    menu->DeleteThis(); // a static object: nothing is freed
    // The same address after DeleteThis shows that the object outlives its deletion request and
    // can be handed out again.
    EXPECT_EQ(desc->Create(FALSE), first);
    // The test created the data object and gives up its reference only after Create has cleared
    // the plug-in's pointer to it.
    dataObject->Release();
}

TEST(PluginEntry, StartUpLoadsTheCpuEngineRegistersOnceAndShutDownWritesTheSettings)
{
    // Declared ahead of Initialize and still alive after Shutdown, because the settings file that
    // is compared at the end is written by the shut-down.
    HostFolders folders;
    // With no GPU and no settings file the SSE2 engine is the expected choice. This has to be set
    // before Initialize, which makes that choice.
    HostControl::SetGpuPresent(false);
    win32test::ClearLibraryLoads();
    ASSERT_EQ(Plugin().Initialize(), TRUE);
    win32test::LibraryLoad engine = EngineLoad();
    EXPECT_EQ(engine.path, PluginFolder() + u"../bin/quintaria_sse2_blend.dll");
    EXPECT_TRUE(engine.loaded);
    // The live link's library is asked for by path; start-up does not need it.
    std::vector<win32test::LibraryLoad> loads = win32test::LibraryLoads();
    auto connector = std::find_if(loads.begin(), loads.end(), [](const win32test::LibraryLoad& load) {
        return load.path == PluginFolder() + u"quintaria_connector.dll";
    });
    // Only the request is checked, not whether the load succeeded, so the test passes with or
    // without the connector library.
    EXPECT_NE(connector, loads.end());
    for (int code : kNotificationCodes) {
        // The count must be exactly 1: with a second registration the host would call the handler
        // twice for one event.
        EXPECT_EQ(HostControl::NotificationRegistrationCount(code), 1) << "code " << code;
    }
    EXPECT_EQ(Plugin().Shutdown(), TRUE);
    for (int code : kNotificationCodes) {
        EXPECT_EQ(HostControl::NotificationRegistrationCount(code), 0) << "code " << code;
    }
    // The whole file is compared, so key order and CRLF line ends count as well. CoreCount follows
    // the machine's hardware thread count and cannot be a literal.
    EXPECT_EQ(folders.ReadSettings(), "[Quintaria Renderer Settings]\r\n"
                                      "Engine=CPU\r\n"
                                      "Memory=512\r\n"
                                      "CoreCount=" + std::to_string(std::thread::hardware_concurrency()) + "\r\n"
                                      "GlobalX=512\r\n"
                                      "GlobalY=512\r\n"
                                      "LockResolution=1\r\n");
}

TEST(PluginEntry, EngineChoiceFollowsTheSettingsFileAndTheGpu)
{
    // One start and stop of the plug-in: what the settings file says and whether a GPU is present,
    // then the engine library and Engine line expected from it.
    struct Row {
        const char* name;
        const char* file; // null: no settings file
        bool gpu;
        const char16_t* library;
        const char* written; // the lines the shut-down writes for the keys asked
    };
    const std::string cores = std::to_string(std::thread::hardware_concurrency());
    // All lines after Engine. No row sets these keys, so each row expects the same defaults to be
    // written.
    const std::string defaults = "Memory=512\r\nCoreCount=" + cores + "\r\nGlobalX=512\r\nGlobalY=512\r\nLockResolution=1\r\n";
    // The match is case-sensitive and covers three characters: "CPUX" counts as CPU, while "cpu"
    // does not and leads to the GPU engine. A GPU choice without a GPU falls back to SSE2, and the
    // fallback is what gets written: Engine=GPU in, Engine=CPU out.
    const Row rows[] = {
        {"CPU with a GPU", "Engine=CPU\r\n", true, u"quintaria_sse2_blend.dll", "Engine=CPU\r\n"},
        {"lower-case cpu", "Engine=cpu\r\n", true, u"quintaria_d3d11_blend.dll", "Engine=GPU\r\n"},
        {"GPU without a GPU", "Engine=GPU\r\n", false, u"quintaria_sse2_blend.dll", "Engine=CPU\r\n"},
        {"CPUX read as three characters", "Engine=CPUX\r\n", true, u"quintaria_sse2_blend.dll", "Engine=CPU\r\n"},
        {"no file", nullptr, true, u"quintaria_d3d11_blend.dll", "Engine=GPU\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh folders for each row, since the file written by one row's shut-down would
        // otherwise be the next row's input and the "no file" row would find one.
        HostFolders folders;
        if (row.file != nullptr) {
            folders.WriteSettings(std::string("[Quintaria Renderer Settings]\r\n") + row.file);
        }
        HostControl::SetGpuPresent(row.gpu);
        win32test::ClearLibraryLoads();
        ASSERT_EQ(Plugin().Initialize(), TRUE);
        win32test::LibraryLoad engine = EngineLoad();
        EXPECT_EQ(engine.path, PluginFolder() + u"../bin/" + row.library);
        EXPECT_TRUE(engine.loaded);
        EXPECT_EQ(Plugin().Shutdown(), TRUE);
        EXPECT_EQ(folders.ReadSettings(), "[Quintaria Renderer Settings]\r\n" + std::string(row.written) + defaults);
    }
    // GPU presence is host state that outlasts this test, so it is set back to absent for the
    // tests that follow.
    HostControl::SetGpuPresent(false);
}

TEST(PluginEntry, DefaultSizesThatAreNoPositivePowerOfTwoReadAsAbsent)
{
    struct Row {
        const char* value;
        const char* written;
    };
    // 1000 is positive but no power of two, 0 and -512 are not positive, and all three give the
    // default 512. 1024 is kept, and so is 1, being two to the power of zero.
    const Row rows[] = {{"1000", "512"}, {"0", "512"}, {"-512", "512"}, {"1024", "1024"}, {"1", "1"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        HostFolders folders;
        folders.WriteSettings(std::string("[Quintaria Renderer Settings]\r\nEngine=CPU\r\nGlobalX=") + row.value +
                              "\r\nGlobalY=" + row.value + "\r\n");
        ASSERT_EQ(Plugin().Initialize(), TRUE);
        ASSERT_EQ(Plugin().Shutdown(), TRUE);
        std::string text = folders.ReadSettings();
        // The line end belongs to the search text: without it the expected "GlobalX=1" would also
        // be found in "GlobalX=1024".
        EXPECT_NE(text.find(std::string("GlobalX=") + row.written + "\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("GlobalY=") + row.written + "\r\n"), std::string::npos) << text;
    }
}

TEST(PluginEntry, ProjectFolderChangeSetsTheDefaultPackagePath)
{
    HostFolders folders;
    ASSERT_EQ(Plugin().Initialize(), TRUE);
    ParamBlockDesc2* params = GraphNodeDesc()->GetParamBlockDescByID(1);
    ASSERT_NE(params, nullptr);
    // Changing the folder makes the host send the project folder notification, and the plug-in's
    // handler then writes the parameter's init_file. Initialize must come first, as it registers
    // that handler.
    IPathConfigMgr::GetPathConfigMgr()->SetCurrentProjectFolder(MaxSDK::Util::Path(u"D:\\proj"));
    EXPECT_EQ(Text(params->GetParamDef(2).init_file), u"D:\\proj\\sceneassets\\images\\material.qntar");
    // This folder already ends in a backslash, and the expected path shows that no second one is
    // added.
    IPathConfigMgr::GetPathConfigMgr()->SetCurrentProjectFolder(MaxSDK::Util::Path(u"E:\\other\\"));
    EXPECT_EQ(Text(params->GetParamDef(2).init_file), u"E:\\other\\sceneassets\\images\\material.qntar");
    ASSERT_EQ(Plugin().Shutdown(), TRUE);
    // Not registered any more: the path stays.
    IPathConfigMgr::GetPathConfigMgr()->SetCurrentProjectFolder(MaxSDK::Util::Path(u"F:\\gone"));
    EXPECT_EQ(Text(params->GetParamDef(2).init_file), u"E:\\other\\sceneassets\\images\\material.qntar");
}

TEST(PluginEntry, FilePreOpenKeepsOnlyTheThreeStaticBlockDescriptors)
{
    HostFolders folders;
    ClassDesc2* desc = GraphNodeDesc();
    ASSERT_GE(desc->NumParamBlockDescs(), 3);
    // Both are locals and the class is given their addresses, so they have to be out of its list
    // before the test ends. Ids 3000 and 3001 stay clear of the static blocks 1 to 3.
    ParamBlockDesc2 runTime1(3000, u"DynamicParamRollup", 0, nullptr, 0, p_end);
    ParamBlockDesc2 runTime2(3001, u"DynamicParamRollup", 0, nullptr, 0, p_end);
    desc->AddParamBlockDesc(&runTime1);
    desc->AddParamBlockDesc(&runTime2);
    // Three static descriptors plus these two. The exact count also shows that no run-time
    // descriptor was left over from before.
    ASSERT_EQ(desc->NumParamBlockDescs(), 5);
    ASSERT_EQ(Plugin().Initialize(), TRUE);
    BroadcastNotification(NOTIFY_FILE_PRE_OPEN);
    // An ASSERT, since the lines below read indexes 0 to 2. Their names prove that the handler
    // removed the added descriptors and kept the static ones in order.
    ASSERT_EQ(desc->NumParamBlockDescs(), 3);
    EXPECT_EQ(Text(desc->GetParamBlockDesc(0)->int_name), u"params");
    EXPECT_EQ(Text(desc->GetParamBlockDesc(1)->int_name), u"QuintariaDynamicTweaks");
    EXPECT_EQ(Text(desc->GetParamBlockDesc(2)->int_name), u"Presets");
    ASSERT_EQ(Plugin().Shutdown(), TRUE);
}

// The class-data bytes the descriptor writes, read back as the counter.
int SavedCounter(ClassDesc* desc)
{
    ISave save;
    EXPECT_EQ(desc->Save(&save), IO_OK);
    std::vector<std::uint8_t> bytes = save.TakeBytes();
    ILoad load(bytes.data(), bytes.size());
    EXPECT_EQ(load.OpenChunk(), IO_OK);
    EXPECT_EQ(load.CurChunkID(), 0x9CE);
    EXPECT_EQ(load.CurChunkLength(), 4u);
    // Zeroed so that a read delivering fewer than four bytes still gives a defined value.
    std::uint8_t value[4] = {};
    load.Read(value, 4, nullptr);
    // The counter is stored with its lowest byte first: the bytes 6, 0, 0, 0 give 6.
    return value[0] | value[1] << 8 | value[2] << 16 | value[3] << 24;
}

// Sets the counter the way a scene load would: it builds a chunk with the id SavedCounter expects,
// holding four bytes, and passes it to the descriptor's Load.
void LoadCounter(ClassDesc* desc, int counter)
{
    ISave save;
    save.BeginChunk(0x9CE);
    save.Write(&counter, 4, nullptr);
    save.EndChunk();
    std::vector<std::uint8_t> bytes = save.TakeBytes();
    ILoad load(bytes.data(), bytes.size());
    EXPECT_EQ(desc->Load(&load), IO_OK);
}

TEST(PluginEntry, SceneClassDataKeepsTheUniqueIdCounter)
{
    HostFolders folders;
    ASSERT_EQ(Plugin().Initialize(), TRUE);
    ClassDesc* desc = GraphNodeDesc();
    // Gives the counter a known start, as ids taken by earlier tests could have left it at another
    // value.
    LoadCounter(desc, 5);
    auto* node = static_cast<ReferenceTarget*>(
        static_cast<Animatable*>(GetCOREInterface()->CreateInstance(TEXMAP_CLASS_ID, kGraphNodeClass)));
    ASSERT_NE(node, nullptr);
    std::filesystem::path scene = folders.Root() / "counter.max";
    ASSERT_TRUE(MaxHost::SceneFile::Save(HostForm(scene), {node}));
    // The save took an id: the counter stands at 6, the next id is 7.
    EXPECT_EQ(SavedCounter(desc), 6);
    std::string error;
    std::vector<ReferenceTarget*> loaded = MaxHost::SceneFile::Load(HostForm(scene), &error);
    ASSERT_EQ(loaded.size(), 1u) << error;
    // The scene held 5: the next id is 6.
    EXPECT_EQ(SavedCounter(desc), 5);
    // A short chunk leaves the counter at what the read delivered.
    ISave shortSave;
    shortSave.BeginChunk(0x9CE);
    std::uint8_t two = 2;
    // One byte in place of four. It fills the lowest byte with 2, and the upper three are zero for
    // a counter this small, so 2 is read back.
    shortSave.Write(&two, 1, nullptr);
    shortSave.EndChunk();
    std::vector<std::uint8_t> bytes = shortSave.TakeBytes();
    ILoad shortLoad(bytes.data(), bytes.size());
    // The result of this Load is not checked, unlike in LoadCounter; the test looks only at the
    // counter it leaves.
    desc->Load(&shortLoad);
    EXPECT_EQ(SavedCounter(desc), 2);
    // Both nodes are deleted while the plug-in is still started, ahead of Shutdown.
    loaded[0]->DeleteMe();
    node->DeleteMe();
    ASSERT_EQ(Plugin().Shutdown(), TRUE);
}

TEST(ShippedScripts, EveryScriptTheCallersNameIsStagedUnderTheInstallRoot)
{
    const char* scripts[] = {
        "scripts/QuintariaDisconnectOutputs.ms", "scripts/python/quintaria/QuintariaDialog.py",
        "scripts/QuintariaBatchLoad.ms", "scripts/QuintariaToOpenPBR.ms", "scripts/QuintariaToArnold.ms",
        "scripts/QuintariaToVRay.ms", "scripts/QuintariaToVrayOpenPBR.ms", "scripts/QuintariaToOctane.ms",
        "scripts/QuintariaToCorona.ms", "scripts/QuintariaToRedshift.ms", "scripts/QuintariaToPhysical.ms",
        "scripts/QuintariaToPBRSpecGloss.ms", "scripts/QuintariaToPBRMetalRough.ms", "scripts/QuintariaDnD.ms",
        "scripts/QuintariaConnectorLoadQntar.ms", "scripts/QuintariaConnectorImportQntprs.ms",
        "license/credits.html", "license/tinyxml_LICENSE.txt",
    };
    for (const char* script : scripts) {
        // The content is tested, not mere presence, so a file staged with no bytes in it fails
        // too.
        EXPECT_FALSE(ReadFile(StageRoot() / script).empty()) << script;
    }
    std::string disconnect = ReadFile(StageRoot() / "scripts/QuintariaDisconnectOutputs.ms");
    // Both markers must still stand in the staged script; a staging step that replaced or dropped
    // them would fail here.
    EXPECT_NE(disconnect.find("@QUINTARIA2_NODE_UNIQUE_ID_PLACEHOLDER@"), std::string::npos);
    EXPECT_NE(disconnect.find("@OUTPUTNAMES_PLACEHOLDER@"), std::string::npos);
    // The received file's handlers: one function of one argument each.
    EXPECT_NE(ReadFile(StageRoot() / "scripts/QuintariaConnectorLoadQntar.ms")
                  .find("fn createOrUpdateQuintariaConnectorQntar packagePath ="),
              std::string::npos);
    EXPECT_NE(ReadFile(StageRoot() / "scripts/QuintariaConnectorImportQntprs.ms")
                  .find("fn importQuintariaConnectorPreset presetPath ="),
              std::string::npos);
    // The credits name the licence file through their placeholder.
    EXPECT_NE(ReadFile(StageRoot() / "license/credits.html").find("%1"), std::string::npos);
}

// Unloads the plug-in once, after the last test: the tests share one loaded module, so no single
// test may unload it.
class UnloadPlugin : public ::testing::Environment {
public:
    void TearDown() override { Plugin().Unload(); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may.
const auto* unloadPlugin = ::testing::AddGlobalTestEnvironment(new UnloadPlugin);

} // namespace
