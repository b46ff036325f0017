/*
 * Runs a plug-in host end to end: loads a test plug-in, makes texture maps through its classes,
 * saves them to scene files and reads these back as live objects or as raw chunks. The plug-in
 * tests first load and initialise a module, then reach the plug-in's own state through exported
 * functions looked up by name. The scene tests build a parent map with a child as reference 1 and
 * as partner, so both kinds of link go through the file. The last test uses no plug-in and checks
 * Qt event delivery together with the main-thread task queue.
 */
#include "host_application.h"
#include "host_form.h"
#include "plugin_module.h"
#include "scene_file.h"

#include <host_controls.h>
#include <iparamb2.h>
#include <max.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <QTimer>

#include <filesystem>
#include <thread>

namespace {

constexpr Class_ID kMapClassId(0x5151, 0x7272);

// Codes in the order they were broadcast. It lives at file scope because the callback is a plain
// function that captures nothing; it must be cleared before a run whose order is compared.
std::vector<int> notified;
void recordNotification(void*, NotifyInfo* info) { notified.push_back(info->intcode); }

// Instances are made by class id through the core interface, so the plug-in that provides the
// class has to be loaded first. The raw instance pointer is typed as Animatable before the
// dynamic_cast, which needs a polymorphic source; a null instance stays null through both casts.
ReferenceTarget* createMap()
{
    auto* anim = static_cast<Animatable*>(GetCOREInterface()->CreateInstance(TEXMAP_CLASS_ID, kMapClassId));
    return dynamic_cast<ReferenceTarget*>(anim);
}

TEST(MaxHostDriver, LoadsAPluginThroughItsEntryFunctionsAndListsItsClasses)
{
    MaxHost::PluginModule plugin;
    ASSERT_TRUE(plugin.Load(hostForm(QNT_TEST_PLUGIN))) << plugin.Error();
    EXPECT_EQ(plugin.Description().str(), u"Test plug-in");
    EXPECT_EQ(plugin.Version(), 0x71484600u);
    ASSERT_EQ(plugin.Classes().size(), 2u);
    EXPECT_EQ(std::u16string(plugin.Classes()[0]->ClassName()), u"Test Map");
    EXPECT_EQ(plugin.Classes()[0]->SuperClassID(), TEXMAP_CLASS_ID);
    EXPECT_EQ(plugin.Classes()[1]->SuperClassID(), GUP_CLASS_ID);
    EXPECT_EQ(ClassDirectory::GetInstance().FindClass(kMapClassId), plugin.Classes()[0]);
    // The process attach came before initialisation.
    EXPECT_EQ(plugin.Initialize(), TRUE);
    // Its core interface registered itself while the library loaded.
    FPInterface* core = GetCOREInterface(Interface_ID(0x1234, 0x5678));
    ASSERT_NE(core, nullptr);
    FPParams params;
    FPValue a, b, result;
    a.Load(TYPE_INT, 2);
    b.Load(TYPE_INT, 40);
    // Arguments are taken by position, a then b, so add gets 2 and 40 and must give 42.
    params.params.append(a).append(b);
    EXPECT_EQ(core->Invoke(core->FindFn(u"add"), result, &params), FPS_OK);
    EXPECT_EQ(result.i, 42);

    // Tasks posted at shut-down (and the tasks they post) run before the
    // library closes.
    int shutdownTaskRuns = 0;
    using CountFn = void (*)(int*);
    // The plug-in keeps the address of the counter and writes to it as late as Unload, so the
    // variable has to outlive that call.
    reinterpret_cast<CountFn>(GetProcAddress(plugin.Module(), "TestPluginCountShutdownTasks"))(&shutdownTaskRuns);
    EXPECT_EQ(plugin.Shutdown(), TRUE);
    // Still 0 here: Shutdown leaves the tasks queued and Unload runs them. The count of 2
    // afterwards covers a posted task and one posted from within a task, so draining the queue a
    // single time would not be enough.
    EXPECT_EQ(shutdownTaskRuns, 0);
    plugin.Unload();
    EXPECT_EQ(shutdownTaskRuns, 2);
    EXPECT_EQ(HostControl::PendingMainThreadTaskCount(), 0);
    // Unloading also takes the classes out of the directory; an entry left behind would point into
    // a closed library.
    EXPECT_EQ(ClassDirectory::GetInstance().FindClass(kMapClassId), nullptr);

    MaxHost::PluginModule missing;
    EXPECT_FALSE(missing.Load(u"\\no\\such\\plugin.dlt"));
    EXPECT_FALSE(missing.Error().empty());
}

TEST(MaxHostDriver, SavedSceneLoadsIntoFreshObjectsBracketedByNotifications)
{
    MaxHost::PluginModule plugin;
    ASSERT_TRUE(plugin.Load(hostForm(QNT_TEST_PLUGIN))) << plugin.Error();
    ASSERT_EQ(plugin.Initialize(), TRUE);
    auto classData = reinterpret_cast<void (*)(int)>(GetProcAddress(plugin.Module(), "TestPluginSetClassData"));
    auto readClassData = reinterpret_cast<int (*)()>(GetProcAddress(plugin.Module(), "TestPluginClassData"));
    auto classDataLoads = reinterpret_cast<int (*)()>(GetProcAddress(plugin.Module(), "TestPluginClassDataLoads"));
    auto lastPath = reinterpret_cast<const MCHAR* (*)()>(GetProcAddress(plugin.Module(), "TestPluginLastPathSet"));
    // The exports are checked together before the first call, since a name that is not found gives
    // a null function pointer.
    ASSERT_TRUE(classData && readClassData && classDataLoads && lastPath);

    ReferenceTarget* parent = createMap();
    ReferenceTarget* child = createMap();
    ASSERT_NE(parent, nullptr);
    IParamBlock2* block = parent->GetParamBlockByID(1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetFloat(0), 1.5f);
    EXPECT_TRUE(block->SetValue(0, 0, 2.5f));
    EXPECT_TRUE(block->SetValue(1, 0, 11));
    EXPECT_TRUE(block->SetValue(2, 0, u"D:\\maps\\a.qntar"));
    EXPECT_EQ(std::u16string(lastPath()), u"D:\\maps\\a.qntar");
    Control* control = NewDefaultFloatController();
    // The controller goes in after the plain value 2.5 was set, and the key at time 100 is added
    // to it afterwards. The interpolated value checked after loading depends on both.
    block->SetControllerByID(0, 0, control);
    float later = 5.0f;
    control->SetValue(100, &later);
    parent->ReplaceReference(1, child);
    // The partner pointer is no reference: it is saved by id and back-patched.
    auto setPartner = reinterpret_cast<void (*)(ReferenceTarget*, ReferenceTarget*)>(
        GetProcAddress(plugin.Module(), "TestPluginSetPartner"));
    auto partnerOf = reinterpret_cast<ReferenceTarget* (*)(ReferenceTarget*)>(GetProcAddress(plugin.Module(), "TestPluginPartner"));
    ASSERT_TRUE(setPartner && partnerOf);
    setPartner(parent, child);
    classData(5);

    std::filesystem::path file = std::filesystem::temp_directory_path() / ("max_scene_" + std::to_string(::getpid()) + ".max");
    // Only the parent is handed over as a root; the child gets into the file because the parent
    // references it.
    ASSERT_TRUE(MaxHost::SceneFile::Save(hostForm(file.string()), {parent}));

    // Class data was 5 when saved. Setting it to 0 now means that the 5 read after the load can
    // only have come from the file.
    classData(0);
    notified.clear();
    RegisterNotification(recordNotification, nullptr, NOTIFY_FILE_PRE_OPEN);
    RegisterNotification(recordNotification, nullptr, NOTIFY_FILE_POST_OPEN);
    // The counter lives in the plug-in, so the check is on the difference. Two maps of the class
    // are in the file, yet class data is expected to load once, not once for each object.
    int loadsBefore = classDataLoads();
    std::string error;
    std::vector<ReferenceTarget*> roots = MaxHost::SceneFile::Load(hostForm(file.string()), &error);
    UnRegisterNotification(recordNotification, nullptr, NOTIFY_FILE_PRE_OPEN);
    UnRegisterNotification(recordNotification, nullptr, NOTIFY_FILE_POST_OPEN);
    ASSERT_EQ(roots.size(), 1u) << error;
    EXPECT_EQ(notified, (std::vector<int> {NOTIFY_FILE_PRE_OPEN, NOTIFY_FILE_POST_OPEN}));
    EXPECT_EQ(classDataLoads(), loadsBefore + 1);
    EXPECT_EQ(readClassData(), 5);

    ReferenceTarget* loaded = roots[0];
    // The saved objects are still alive at this point, so a differing address proves that a new
    // object was made.
    EXPECT_NE(loaded, parent);
    IParamBlock2* loadedBlock = loaded->GetParamBlockByID(1);
    ASSERT_NE(loadedBlock, nullptr);
    EXPECT_NE(loadedBlock, block);
    EXPECT_EQ(loadedBlock->GetOwner(), loaded);
    EXPECT_EQ(loadedBlock->GetDesc(), block->GetDesc());
    EXPECT_EQ(loadedBlock->GetInt(1), 11);
    EXPECT_EQ(std::u16string(loadedBlock->GetStr(2)), u"D:\\maps\\a.qntar");
    Control* loadedControl = loadedBlock->GetControllerByID(0);
    ASSERT_NE(loadedControl, nullptr);
    EXPECT_NE(loadedControl, control);
    // Halfway between the keys: 2.5 + (5 - 2.5) * 50 / 100 = 3.75, so the controller came back
    // with both keys and not just a constant.
    EXPECT_EQ(loadedBlock->GetFloat(0, 50), 3.75f); // keys 2.5 at 0 and 5 at 100
    ReferenceTarget* loadedChild = loaded->GetReference(1);
    ASSERT_NE(loadedChild, nullptr);
    EXPECT_NE(loadedChild, child);
    EXPECT_EQ(loadedChild->ClassID(), kMapClassId);
    // The partner has to be the loaded child; the original child here would mean that an old
    // pointer survived the round trip.
    EXPECT_EQ(partnerOf(loaded), loadedChild);

    loaded->DeleteMe();
    parent->DeleteMe();
    std::filesystem::remove(file);

    // A damaged file loads nothing.
    std::filesystem::path bad = file.string() + ".bad";
    {
        const unsigned char cut[] = {0x00, 0x10, 0xFF, 0xFF}; // a header cut short
        std::FILE* f = std::fopen(bad.c_str(), "wb");
        std::fwrite(cut, 1, sizeof cut, f);
        std::fclose(f);
    }
    EXPECT_TRUE(MaxHost::SceneFile::Load(hostForm(bad.string()), &error).empty());
    EXPECT_FALSE(error.empty());
    std::filesystem::remove(bad);
    plugin.Shutdown();
}

TEST(MaxHostDriver, ObjectChunksOfASavedSceneReadOutAndWrittenBackAlteredLoadAsAltered)
{
    MaxHost::PluginModule plugin;
    ASSERT_TRUE(plugin.Load(hostForm(QNT_TEST_PLUGIN))) << plugin.Error();
    ASSERT_EQ(plugin.Initialize(), TRUE);
    auto setPartner = reinterpret_cast<void (*)(ReferenceTarget*, ReferenceTarget*)>(
        GetProcAddress(plugin.Module(), "TestPluginSetPartner"));
    auto partnerOf = reinterpret_cast<ReferenceTarget* (*)(ReferenceTarget*)>(GetProcAddress(plugin.Module(), "TestPluginPartner"));
    ASSERT_TRUE(setPartner && partnerOf);
    ReferenceTarget* parent = createMap();
    ReferenceTarget* child = createMap();
    parent->ReplaceReference(1, child);
    setPartner(parent, child);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("max_chunks_" + std::to_string(::getpid()) + ".max");
    ASSERT_TRUE(MaxHost::SceneFile::Save(hostForm(file.string()), {parent}));

    std::string error;
    std::vector<MaxHost::SceneFile::ObjectChunks> objects = MaxHost::SceneFile::ReadObjects(hostForm(file.string()), &error);
    ASSERT_FALSE(objects.empty()) << error;
    // The parent is first; its own chunks are the label and the partner id.
    EXPECT_EQ(objects[0].classId, kMapClassId);
    EXPECT_EQ(objects[0].superClass, TEXMAP_CLASS_ID);
    ASSERT_EQ(objects[0].chunks.size(), 2u);
    EXPECT_EQ(objects[0].chunks[0].id, 0x100);
    EXPECT_EQ(objects[0].chunks[1].id, 0x101);
    // The partner id takes four bytes, so the four 0xFF bytes written below read as -1 in a signed
    // 32-bit value.
    ASSERT_EQ(objects[0].chunks[1].bytes.size(), 4u);

    // Unchanged, the scene still loads as saved.
    ASSERT_TRUE(MaxHost::SceneFile::WriteObjects(hostForm(file.string()), objects));
    std::vector<ReferenceTarget*> roots = MaxHost::SceneFile::Load(hostForm(file.string()), &error);
    ASSERT_EQ(roots.size(), 1u) << error;
    EXPECT_NE(partnerOf(roots[0]), nullptr);
    roots[0]->DeleteMe();

    // The partner id made -1 and a chunk of 40 bytes added: every enclosing
    // length follows, and the loaded parent has no partner.
    objects[0].chunks[1].bytes = {0xFF, 0xFF, 0xFF, 0xFF};
    // The id differs from the two the map wrote, 0x100 and 0x101, and the load below must still
    // succeed with this extra chunk present.
    objects[0].chunks.push_back({0x7777, false, std::vector<std::uint8_t>(40, 0xAB)});
    ASSERT_TRUE(MaxHost::SceneFile::WriteObjects(hostForm(file.string()), objects));
    std::vector<MaxHost::SceneFile::ObjectChunks> reread = MaxHost::SceneFile::ReadObjects(hostForm(file.string()));
    ASSERT_EQ(reread.size(), objects.size());
    ASSERT_EQ(reread[0].chunks.size(), 3u);
    EXPECT_EQ(reread[0].chunks[2].bytes, std::vector<std::uint8_t>(40, 0xAB));
    roots = MaxHost::SceneFile::Load(hostForm(file.string()), &error);
    ASSERT_EQ(roots.size(), 1u) << error;
    EXPECT_EQ(partnerOf(roots[0]), nullptr);
    // The reference is stored apart from the partner id, so clearing the partner leaves the child
    // attached.
    EXPECT_NE(roots[0]->GetReference(1), nullptr);
    roots[0]->DeleteMe();

    parent->DeleteMe();
    std::filesystem::remove(file);
    EXPECT_TRUE(MaxHost::SceneFile::ReadObjects(hostForm(file.string()), &error).empty());
    EXPECT_FALSE(error.empty());
    plugin.Shutdown();
}

TEST(MaxHostDriver, PumpsQtEventsWithMainThreadTasksAndQuitsItsApplication)
{
    QCoreApplication& app = MaxHost::HostApplication();
    EXPECT_EQ(&MaxHost::HostApplication(), &app);
    HostControl::SetMainThread();

    // A queued call from another thread reaches the main thread while tasks
    // are pumped, like a signal from a library's thread.
    QObject receiver;
    // A plain bool is enough: the receiver belongs to this thread, so the queued call runs here
    // during the pump, not on the other thread. Joining first makes sure the call is already
    // queued.
    bool called = false;
    std::thread other([&] { QMetaObject::invokeMethod(&receiver, [&] { called = true; }, Qt::QueuedConnection); });
    other.join();
    EXPECT_TRUE(HostControl::PumpMainThreadTasks([&] { return called; }, std::chrono::seconds(5)));

    int quits = 0;
    bool timerRan = false;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &receiver, [&] { ++quits; });
    // A zero timer fires when events are next processed, and nothing pumps between this line and
    // the quit, so the quit itself has to deliver it.
    QTimer::singleShot(0, &receiver, [&] { timerRan = true; });
    MaxHost::QuitHostApplication();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(timerRan); // events pending before the quit were delivered
    // Quitting again emits the signal again, so the application object is still usable after the
    // first quit.
    MaxHost::QuitHostApplication();
    EXPECT_EQ(quits, 2);
}

} // namespace
