// Texture maps wired to the image inputs of a graph texture map, through
// the host driver: the sub-texture-map slots the host fills, the image each
// map is rendered into and the output it changes, and the node keeping a
// wired map for the block that a preset's application rebuilds empty.
#include "engine_watch.h"
#include "input_package.h"
#include "node_access.h"
#include "plugin_shutdown.h"
#include "staged_plugin.h"

#include "framework/model/input_image.h"
#include "framework/model/input_instance_image.h"
#include "tests/plugin/package_fixture.h"

#include <host_controls.h>
#include <ifnpub.h>
#include <rollup_stack.h>

#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PluginTest;

constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);

ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=64\nGlobalY=64\nEngine=CPU\n"); }

const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

Korvane::InputInstanceImage* ImageInput(BitmapTex* node, const char* id)
{
    return dynamic_cast<Korvane::InputInstanceImage*>(InputOf(node, id));
}

// A map of one colour that tells when the host deletes it.
class WatchedMap : public SolidMap {
public:
    explicit WatchedMap(bool& deleted) : deleted_(deleted) { deleted_ = false; }
    ~WatchedMap() override { deleted_ = true; }

private:
    bool& deleted_;
};

class ImageInputMaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        HostControl::SetMainThread();
        root_ = std::make_unique<TempRoot>("image_input_maps");
        engine_ = EngineWatch();
        ASSERT_TRUE(engine_.Loaded());
        node_ = CreateTexmap(kGraphNodeClass);
    }
    void TearDown() override
    {
        EngineWatch::RunTasks();
        if (dialog_ != nullptr) {
            dialog_->DeleteThis();
        }
        if (node_ != nullptr) {
            node_->DeleteMe();
        }
        EngineWatch::RunTasks();
    }
    // A graph with the image inputs "first" (shown by the output) and
    // "second", its output size set to (9, 10).
    void Load()
    {
        GraphSpec spec;
        spec.imageOutput = true;
        spec.inputs = InputXml("level", 5, 0, "0.5") + InputXml("first", 7, 5, "") + InputXml("second", 8, 5, "") +
                      InputXml("$outputsize", 42, 8, "9,10");
        const auto path = root_->Path() / "maps.qntar";
        PackageTest::WriteBytes(path, InputPackage({spec}));
        const std::u16string text = HostForm(path);
        static_cast<IParamBlock2*>(node_->GetReference(1))->SetValue(2, 0, text.c_str());
        ASSERT_NE(BlockOf(node_), nullptr);
        // The load took the settings' size; a script sets (9, 10).
        FPValue size;
        size.Load(TYPE_POINT2_BR, Point2(9.0f, 10.0f));
        Call(15, {size, ScriptText(u"outputsize")});
        EngineWatch::RunTasks();
    }
    void Call(FunctionID id, const std::vector<FPValue>& args)
    {
        FPValue result;
        ASSERT_EQ(CallTexMap(node_, id, result, args), FPS_OK);
    }

    std::unique_ptr<TempRoot> root_;
    EngineWatch engine_;
    BitmapTex* node_ = nullptr;
    RollupStack editor_;
    ParamDlg* dialog_ = nullptr;
};

TEST_F(ImageInputMaps, EachImageInputIsASlotWhoseMapIsRenderedAtTheOutputSizeAndChangesTheOutput)
{
    EXPECT_EQ(node_->NumSubTexmaps(), 0);
    EXPECT_EQ(node_->GetSubTexmapSlotName(0).str(), u"Undefined");
    Load();
    ASSERT_EQ(node_->NumSubTexmaps(), 2);
    EXPECT_EQ(node_->GetSubTexmapSlotName(0).str(), u"first");
    EXPECT_EQ(node_->GetSubTexmapSlotName(1).str(), u"second");
    EXPECT_EQ(node_->GetSubTexmapSlotName(2).str(), u"Undefined");

    // Slot 1 is the second input's parameter and image.
    auto* second = new SolidMap();
    node_->SetSubTexmap(1, second);
    EXPECT_EQ(BlockOf(node_)->GetReferenceTarget(ParamOf(node_, "second")), second);
    EXPECT_EQ(node_->GetSubTexmap(1), second);
    EXPECT_EQ(node_->GetSubTexmap(0), nullptr);
    ASSERT_NE(ImageInput(node_, "second")->image(), nullptr);
    EXPECT_EQ(ImageInput(node_, "first")->image(), nullptr);
    EngineWatch::RunTasks();

    // The map of slot 0 is rendered at 2^9 by 2^10 into the first input,
    // which the engine draws the output from.
    const std::vector<BMM_Color_64> before = Pixels(node_->GetBitmap(0));
    ASSERT_FALSE(before.empty());
    engine_.Mark();
    node_->SetSubTexmap(0, new SolidMap());
    ASSERT_TRUE(engine_.AwaitRender());
    const Korvane::InputImage* image = ImageInput(node_, "first")->image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->textureDesc().width, 512);
    EXPECT_EQ(image->textureDesc().height, 1024);
    EXPECT_FALSE(engine_.LinesStartingWith("PushSetInput ").empty());
    const std::vector<BMM_Color_64> after = Pixels(node_->GetBitmap(0));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
    for (const BMM_Color_64& pixel : after) {
        EXPECT_EQ(pixel, (BMM_Color_64 {51 * 257, 102 * 257, 153 * 257, 0xFFFF}));
    }
}

TEST_F(ImageInputMaps, TheNodeKeepsAWiredMapForTheBlockAPresetRebuildsAndLetsItGoWhenReplaced)
{
    Load();
    Call(29, {ScriptText(u"Plain")}); // a preset to apply later
    bool firstGone = false;
    auto* first = new WatchedMap(firstGone);
    node_->SetSubTexmap(1, first); // the block alone refers to it

    // Applying the preset from the panel's list rebuilds the block empty.
    dialog_ = node_->CreateParamDlg(nullptr, &editor_);
    QListWidget* list = nullptr;
    for (int i = 0; i < editor_.NumPages() && list == nullptr; ++i) {
        if (QWidget* page = editor_.PageAt(i).widget) {
            list = page->findChild<QListWidget*>("listWidget");
        }
    }
    ASSERT_NE(list, nullptr);
    const QList<QListWidgetItem*> items = list->findItems("Plain", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    const ParamID id = ParamOf(node_, "second");
    IParamBlock2* before = BlockOf(node_);
    emit list->itemDoubleClicked(items.front());
    EngineWatch::RunTasks();
    ASSERT_NE(BlockOf(node_), before);
    EXPECT_EQ(BlockOf(node_)->GetReferenceTarget(id), nullptr);
    ASSERT_FALSE(firstGone);

    // The slot gets its map back, into the new block.
    EXPECT_EQ(node_->GetSubTexmap(1), first);
    EXPECT_EQ(BlockOf(node_)->GetReferenceTarget(id), first);

    // Another map replaces it: nothing refers to the first any more.
    bool secondGone = false;
    auto* second = new WatchedMap(secondGone);
    node_->SetSubTexmap(1, second);
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(node_->GetSubTexmap(1), second);

    // The node's deletion lets the map it kept go.
    dialog_->DeleteThis();
    dialog_ = nullptr;
    node_->DeleteMe();
    node_ = nullptr;
    EXPECT_TRUE(secondGone);
}

} // namespace
