// The graph texture map's input rollups in the material editor, opened
// offscreen through the host driver: one page per input group, titled by the
// graph's label, then the UV generator's pages.
#include "input_package.h"
#include "plugin_shutdown.h"
#include "staged_plugin.h"

#include "framework/model/input_instance_base.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/ui/auto_qt_param_dlg.h"
#include "tests/plugin/package_fixture.h"

#include <rollup_stack.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PluginTest;
using Zel::Max::Nodes::GraphNode;
using Zel::Max::UI::AutoQTParamDlg;

// Each test generates a package, writes it to a temporary folder and puts its path into the node's
// parameter block, which makes the node build its run-time block and rollups. The result is read
// back in two ways: as page titles from the offscreen rollup stack, and as group names and input
// identifiers from the node's own dialogs. The plug-in is started once and shared, while node,
// folder and stack are new for each test. Load and Open may come in either order, because a load
// with the editor open rebuilds the rollups.
constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);

ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=512\nGlobalY=512\n"); }

// Registered during static initialisation, so googletest knows the environment before it runs the
// tests; Started is handed over by address and not called on this line.
const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

// The cast is unchecked, so the node must have been made with kGraphNodeClass.
__attribute__((no_sanitize("vptr"))) GraphNode* AsGraphNode(BitmapTex* node) { return static_cast<GraphNode*>(node); }

// The Qt pages' titles, in page order.
std::vector<std::u16string> QtPageTitles(const RollupStack& editor)
{
    std::vector<std::u16string> titles;
    for (int i = 0; i < editor.NumPages(); ++i) {
        // Pages without a Qt widget are skipped, so an index into the result can differ from the
        // page's index in the stack.
        if (editor.PageAt(i).widget != nullptr) {
            titles.push_back(editor.PageAt(i).title.str());
        }
    }
    return titles;
}

// Per rollup dialog of the node: its group and its inputs' identifiers.
__attribute__((no_sanitize("vptr"))) std::vector<std::pair<std::u16string, std::vector<std::string>>> Dialogs(
    BitmapTex* node)
{
    std::vector<std::pair<std::u16string, std::vector<std::string>>> out;
    for (const auto& dialog : AsGraphNode(node)->GetRollupDialogs()) {
        // Unchecked too: this relies on the node keeping nothing but AutoQTParamDlg objects in its
        // rollup dialogs.
        const auto* rollup = static_cast<const AutoQTParamDlg*>(dialog.get());
        std::vector<std::string> ids;
        for (const Korvane::InputInstanceBase* input : rollup->GetInputs()) {
            ids.emplace_back(input->desc()->identifier.c_str());
        }
        out.emplace_back(rollup->GetGroupName().str(), ids);
    }
    return out;
}

class InputRollups : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        root_ = std::make_unique<TempRoot>("input_rollups");
        node_ = CreateTexmap(kGraphNodeClass);
    }
    void TearDown() override
    {
        // The dialog was made by the node and goes before it; it is null when the test never got
        // as far as Open.
        if (dialog_ != nullptr) {
            dialog_->DeleteThis();
        }
        node_->DeleteMe();
    }
    void Load(const std::vector<GraphSpec>& graphs)
    {
        // The counter gives p1.qntar, p2.qntar and so on, so loading an equal spec again still
        // sets a path the parameter did not hold before.
        const auto path = root_->Path() / ("p" + std::to_string(++count_) + ".qntar");
        PackageTest::WriteBytes(path, InputPackage(graphs));
        const std::u16string text = HostForm(path);
        static_cast<IParamBlock2*>(node_->GetReference(1))->SetValue(2, 0, text.c_str());
    }
    void Open() { dialog_ = node_->CreateParamDlg(nullptr, &editor_); }

    std::unique_ptr<TempRoot> root_;
    BitmapTex* node_ = nullptr;
    RollupStack editor_;
    ParamDlg* dialog_ = nullptr;
    int count_ = 0;
};

TEST_F(InputRollups, OnePagePerGroupInGroupOrderThenTheUVGeneratorsPagesOnceHoweverOftenRebuilt)
{
    GraphSpec spec;
    spec.inputs = InputXml("inA", 10, 0, "0", "slider", "a") + InputXml("inB", 11, 0, "0", "slider", "B") +
                  InputXml("level", 5, 0, "0.5", "slider");
    // The groups are declared as a, B but expected as B, a, which is the order of their character
    // codes (0x42 before 0x61). The input without a group gets the page titled by the label alone,
    // and that comes first.
    spec.groups = {"a", "B"};
    Load({spec});
    Open();
    // The Qt panels of block 3 and of the run-time block come first, made
    // by the class descriptor when the editor opens.
    const std::vector<std::u16string> expected = {u"Quintaria Presets", u"Quintaria Tweaks (Qt)", u"Wood", u"Wood: B",
                                                  u"Wood: a", u"Coordinates", u"Noise"};
    EXPECT_EQ(QtPageTitles(editor_), expected);
    EXPECT_EQ(Dialogs(node_).size(), 3u);
    // A reload rebuilds the block and the rollups.
    for (int i = 0; i < 2; ++i) {
        Load({spec});
        // Pages left over from the previous build, or a second Coordinates or Noise page, would
        // lengthen this list.
        EXPECT_EQ(QtPageTitles(editor_), expected);
        EXPECT_EQ(Dialogs(node_).size(), 3u);
    }
}

TEST_F(InputRollups, TheChannelsGroupIsLeftOutForTheTwoAuthorsInAnyLetterCase)
{
    struct Case {
        const char* author;
        const char* group;
        bool shown;
    };
    // The first three rows match both names apart from case. The last two are one letter longer or
    // shorter than a match, which shows that whole names are compared and not prefixes.
    const Case cases[] = {
        {"Zelmark", "Channels", false}, {"VELMORA", "chANNels", false}, {"zelMARK", "CHANNELS", false},
        {"Someone", "Channels", true},  {"Zelmarks", "Channels", true}, {"Zelmark", "Channel", true},
    };
    // Opened before a package is loaded, so each row's Load has to rebuild the rollups of an
    // editor already on screen.
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.author) + " " + c.group);
        GraphSpec spec;
        spec.author = c.author;
        spec.inputs = InputXml("level", 5, 0, "0.5", "slider") + InputXml("mask", 12, 0, "0", "slider", c.group);
        spec.groups = {c.group};
        Load({spec});
        const auto dialogs = Dialogs(node_);
        bool found = false;
        for (const auto& [group, ids] : dialogs) {
            found = found || (!ids.empty() && ids.front() == "mask");
        }
        EXPECT_EQ(found, c.shown);
        // "level" has no group and keeps its own dialog, so one dialog remains when the Channels
        // group is left out.
        EXPECT_EQ(dialogs.size(), c.shown ? 2u : 1u);
    }
}

TEST_F(InputRollups, AComboboxComesBeforeAColourBeforeASliderAndEqualCodesKeepInputOrder)
{
    GraphSpec spec;
    spec.inputs = InputXml("slider", 20, 0, "0", "slider") + InputXml("colour", 21, 2, "0,0,0", "color") +
                  InputXml("combo", 22, 4, "0", "combobox");
    // Forty inputs of one group, sliders and plain ones taking turns.
    std::vector<std::string> sliders;
    std::vector<std::string> plain;
    // m0, m2 up to m38 are sliders and m1, m3 up to m39 are plain. With twenty equal codes on each
    // side, a sort that is not stable can show itself as a changed order.
    for (int i = 0; i < 40; ++i) {
        const std::string id = "m" + std::to_string(i);
        spec.inputs += InputXml(id, 100 + i, 0, "0", i % 2 == 0 ? "slider" : "", "many");
        (i % 2 == 0 ? sliders : plain).push_back(id);
    }
    spec.groups = {"many"};
    Load({spec});
    Open();
    const auto dialogs = Dialogs(node_);
    // Fatal, because the lines below index both dialogs.
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].first, u"");
    EXPECT_EQ(dialogs[0].second, (std::vector<std::string> {"combo", "colour", "slider"}));
    std::vector<std::string> many = sliders;
    many.insert(many.end(), plain.begin(), plain.end());
    EXPECT_EQ(dialogs[1].first, u"many");
    EXPECT_EQ(dialogs[1].second, many);
}

} // namespace
