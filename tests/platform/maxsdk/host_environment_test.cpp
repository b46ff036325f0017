/*
 * Exercises the process-wide state a plugin sees through the host: folders, time, GPU flag,
 * colours, colour spaces, assets, the project folder and the undo hold. A test sets that state
 * through HostControl or an SDK singleton, then reads it back through the interfaces a plugin
 * would use. The state outlives a single test, so the tests end by putting back settings such as
 * the folder root, the time, the colours and the rules. Callbacks and restore objects report
 * through counters and lists that live outside the host.
 */
#include <max.h>
#include <host_controls.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

// Separators become backslashes, so /tmp/r/images is compared as \tmp\r\images. Each byte is
// widened to one UTF-16 unit, which fits ASCII paths.
std::u16string hostForm(const std::filesystem::path& path)
{
    std::u16string out;
    for (char c : path.string()) {
        out += c == '/' ? u'\\' : static_cast<char16_t>(c);
    }
    return out;
}

TEST(MaxHostEnvironment, FoldersLiveUnderTheRootTheDriverSets)
{
    Interface* core = GetCOREInterface();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core, GetCOREInterface());
    // With an empty root GetDir gives an empty string, not a relative path such as images.
    HostControl::SetFolderRoot(MSTR());
    EXPECT_EQ(std::u16string(core->GetDir(APP_IMAGE_DIR)), u"");

    // The process id keeps test runs that share the temp folder apart.
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("max_root_" + std::to_string(::getpid()));
    HostControl::SetFolderRoot(MSTR(hostForm(root)));
    EXPECT_EQ(std::u16string(core->GetDir(7)), hostForm(root / "images"));
    EXPECT_EQ(std::u16string(core->GetDir(9)), hostForm(root / "plugcfg"));
    EXPECT_EQ(std::u16string(core->GetDir(29)), hostForm(root / "temp"));
    // Ids 7, 9 and 29 have folder names of their own; id 3 gives dir followed by its number.
    EXPECT_EQ(std::u16string(core->GetDir(3)), hostForm(root / "dir3"));
    // The test creates no folder itself, so these must have been made by the host.
    EXPECT_TRUE(std::filesystem::is_directory(root / "images"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "plugcfg"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "temp"));
    // The root is cleared before the tree is removed, so the host is not left pointing at a
    // deleted folder.
    HostControl::SetFolderRoot(MSTR());
    std::filesystem::remove_all(root);

    core->SetTime(160);
    EXPECT_EQ(core->GetTime(), 160);
    core->SetTime(0);
    EXPECT_NE(core->GetMAXHWnd(), nullptr);
    // An unknown class gives null, which a caller has to check.
    EXPECT_EQ(core->CreateInstance(0xC10, Class_ID(1, 2)), nullptr);
}

TEST(MaxHostEnvironment, GpuSwitchColoursAndColourPipeline)
{
    EXPECT_FALSE(MaxSDK::Graphics::IsGpuPresent());
    HostControl::SetGpuPresent(true);
    EXPECT_TRUE(MaxSDK::Graphics::IsGpuPresent());
    HostControl::SetGpuPresent(false);

    IColorManager* colors = GetColorManager();
    EXPECT_EQ(colors->GetColor(113, 0), RGB(68, 68, 68));
    EXPECT_NE(colors->GetColor(116, 0), colors->GetColor(113, 0)); // a handle shows on its slider
    EXPECT_EQ(colors->GetColor(1, 0), RGB(128, 128, 128));
    // Three different channel values make a swapped order visible: RGB keeps red in the lowest
    // byte, and each getter must return its own number.
    colors->SetColor(113, RGB(200, 100, 50));
    EXPECT_EQ(GetRValue(colors->GetColor(113, 0)), 200);
    EXPECT_EQ(GetGValue(colors->GetColor(113, 0)), 100);
    EXPECT_EQ(GetBValue(colors->GetColor(113, 0)), 50);
    colors->ResetColors();

    auto* pipeline = MaxSDK::ColorManagement::IColorPipelineMgr::GetInstance();
    // The space is chosen from the extension in the name, ignoring case.
    EXPECT_EQ(pipeline->GetFileInputColorSpace(u"quintaria-color.hdr").str(), u"scene-linear Rec.709-sRGB");
    EXPECT_EQ(pipeline->GetFileInputColorSpace(u"quintaria-color.HDR").str(), u"scene-linear Rec.709-sRGB");
    EXPECT_EQ(pipeline->GetFileInputColorSpace(u"quintaria-color.jpg").str(), u"sRGB");
    EXPECT_EQ(pipeline->GetDataColorSpace().str(), u"Raw");
    // The new rules replace the defaults: .jpg matches the one rule, while .hdr matches none and
    // gets the fallback given as second argument.
    pipeline->SetFileInputRules({{MSTR(u".jpg"), MSTR(u"ACEScg")}}, MSTR(u"Linear"));
    EXPECT_EQ(pipeline->GetFileInputColorSpace(u"a.jpg").str(), u"ACEScg");
    EXPECT_EQ(pipeline->GetFileInputColorSpace(u"a.hdr").str(), u"Linear");
    pipeline->ResetRules();
}

class RecordingCallback : public MaxSDK::AssetManagement::AssetEnumCallback {
public:
    void RecordAsset(const MaxSDK::AssetManagement::AssetUser& asset) override { assets.push_back(asset); }
    std::vector<MaxSDK::AssetManagement::AssetUser> assets;
};

// At namespace scope because the notification takes a plain function, which can't capture a local
// counter.
int projectChanges = 0;
void countProjectChange(void*, NotifyInfo*) { ++projectChanges; }

TEST(MaxHostEnvironment, AssetsAndProjectFolder)
{
    using namespace MaxSDK::AssetManagement;
    IAssetManager* assets = IAssetManager::GetInstance();
    AssetUser a = assets->GetAsset(MSTR(u"C:\\m\\a.qntar"), kBitmapAsset);
    AssetUser again = assets->GetAsset(MSTR(u"C:\\m\\a.qntar"), kBitmapAsset);
    // Path and type form the key together, so the same path with another type gets another id.
    AssetUser other = assets->GetAsset(MSTR(u"C:\\m\\a.qntar"), kOtherAsset);
    EXPECT_NE(a.GetId(), kInvalidId);
    EXPECT_EQ(a.GetId(), again.GetId());
    EXPECT_NE(a.GetId(), other.GetId());
    EXPECT_EQ(assets->GetAsset(a.GetId()).GetFileName().str(), u"C:\\m\\a.qntar");
    EXPECT_EQ(a.GetType(), kBitmapAsset);
    // An empty name and an id never handed out both give an asset with kInvalidId.
    EXPECT_EQ(assets->GetAsset(MSTR(), kBitmapAsset).GetId(), kInvalidId);
    EXPECT_EQ(assets->GetAsset(99999).GetId(), kInvalidId);

    IPathConfigMgr* paths = IPathConfigMgr::GetPathConfigMgr();
    EXPECT_TRUE(paths->GetCurrentProjectFolder().IsEmpty());
    RegisterNotification(countProjectChange, nullptr, NOTIFY_PROJECT_FOLDER_CHANGED);
    paths->SetCurrentProjectFolder(MaxSDK::Util::Path(u"D:\\proj"));
    // Unregistered before the folder is reset at the end of the test, so that only the change to
    // D:\proj is counted.
    UnRegisterNotification(countProjectChange, nullptr, NOTIFY_PROJECT_FOLDER_CHANGED);
    EXPECT_EQ(projectChanges, 1);
    EXPECT_EQ(paths->GetCurrentProjectFolder().GetString().str(), u"D:\\proj");
    RecordingCallback callback;
    // Recording reports the asset to the callback and also appends it to the manager's own list,
    // which is why that list is cleared afterwards.
    paths->RecordInputAsset(a, callback, 0);
    ASSERT_EQ(callback.assets.size(), 1u);
    EXPECT_EQ(callback.assets[0], a);
    EXPECT_EQ(paths->RecordedInputAssets().back(), a);
    paths->ClearRecordedInputAssets();
    paths->SetCurrentProjectFolder(MaxSDK::Util::Path());
}

// The hold deletes these objects, so they count through references; both counters must outlive
// every object put in the hold.
class CountingRestore : public RestoreObj {
public:
    explicit CountingRestore(int& restores, int& destroyed) : restores_(restores), destroyed_(destroyed) {}
    ~CountingRestore() override { ++destroyed_; }
    void Restore(int) override { ++restores_; }
    void Redo() override {}

private:
    int& restores_;
    int& destroyed_;
};

TEST(MaxHostEnvironment, HoldSuspensionIsCountedAndObservable)
{
    EXPECT_EQ(theHold.SuspendCount(), 0);
    theHold.Suspend();
    theHold.Suspend();
    EXPECT_TRUE(theHold.IsSuspended());
    EXPECT_EQ(theHold.SuspendCount(), 2);
    theHold.Resume();
    EXPECT_TRUE(theHold.IsSuspended());
    theHold.Resume();
    theHold.Resume(); // unbalanced: ignored
    EXPECT_EQ(theHold.SuspendCount(), 0);
    EXPECT_FALSE(theHold.IsSuspended());

    int restores = 0;
    int destroyed = 0;
    theHold.Begin();
    EXPECT_TRUE(theHold.Holding());
    theHold.Put(new CountingRestore(restores, destroyed));
    theHold.Suspend();
    // Suspending hides the open Begin: Holding turns false although the hold is neither accepted
    // nor cancelled.
    EXPECT_FALSE(theHold.Holding());
    theHold.Put(new CountingRestore(restores, destroyed)); // suspended: dropped
    theHold.Resume();
    // Put takes ownership even when it drops the object, so the second one is already deleted
    // while the first is still held.
    EXPECT_EQ(destroyed, 1);
    theHold.Accept(u"edit");
    EXPECT_TRUE(theHold.Undo());
    EXPECT_EQ(restores, 1);
    // Undo also deletes the restored object, so nothing is left for a second Undo.
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(theHold.Undo());
}

} // namespace
