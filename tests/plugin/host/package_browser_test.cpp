// The package browser rollup as the host shows it: the Win32 dialog of
// template 102 in the material editor, its Load button answered by the
// host's file dialog, its lists chosen as a user chooses them, and read back
// from its controls.
#include "editor_fixture.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/package_desc.h"
#include "framework/model/package_graph_desc.h"

#include <host_controls.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace EditorTest;
using PluginTest::HostForm;
using PluginTest::TempRoot;

constexpr int kReload = 1002;
constexpr int kLoad = 1003;
constexpr int kGraphs = 1005;
constexpr int kOutputs = 1007;
constexpr int kReset = 1028;

const GraphSpec kWood {"Wood", {{"basecolor", "Base Color", "baseColor"}, {"normal", "Normal", "normal"}}};
const GraphSpec kWoodDark {"Wood Dark", {{"diffuse", "Diffuse", "diffuse"}, {"height", "Height", "height"}}};

std::vector<std::u16string> Entries(HWND list)
{
    std::vector<std::u16string> entries;
    const auto count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::u16string text(static_cast<std::size_t>(SendMessageW(list, CB_GETLBTEXTLEN, i, 0)) + 1, u'\0');
        SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.pop_back();
        entries.push_back(text);
    }
    return entries;
}

std::u16string Selected(HWND list)
{
    const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? u"(none)" : Entries(list)[static_cast<std::size_t>(index)];
}

std::u16string Text(HWND window)
{
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

// The Qt pages' titles, in page order.
std::vector<std::u16string> QtPageTitles(RollupStack& stack)
{
    std::vector<std::u16string> titles;
    for (int i = 0; i < stack.NumPages(); ++i) {
        if (stack.PageAt(i).widget != nullptr) {
            titles.push_back(stack.PageAt(i).title.str());
        }
    }
    return titles;
}

// A graph texture map without a package, its editor open with the package
// browser's page.
class PackageBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::make_unique<TempRoot>("package_browser");
        node_ = CreateNode();
        Open();
    }
    void TearDown() override
    {
        editor_.reset();
        PumpTasks();
        node_->DeleteMe();
    }
    // Opens the editor again: the rollup is made anew from the node.
    void Open()
    {
        editor_.reset();
        editor_ = std::make_unique<OpenEditor>(node_);
        const int page = editor_->FindPage(u"Quintaria Package Browser");
        ASSERT_GE(page, 0);
        dialog_ = editor_->Stack().PageAt(page).dialog;
        ASSERT_NE(dialog_, nullptr);
    }
    HWND Control(int id) const { return GetDlgItem(dialog_, id); }
    GraphNode* Node() const { return AsGraphNode(node_); }
    std::filesystem::path Write(const char* name, const std::vector<GraphSpec>& graphs) const
    {
        const auto path = root_->Path() / name;
        WriteFile(path, GraphsPackage(graphs));
        return path;
    }
    // The Load button clicked and the host's file dialog answered with path.
    void Load(const std::filesystem::path& path)
    {
        HostControl::SetFileOpenAnswer(MSTR(HostForm(path)));
        SendMessageW(Control(kLoad), BM_CLICK, 0, 0);
        PumpTasks();
    }
    // The entry with that text chosen by the user, in this editor's browser
    // or in another's `dialog`.
    void Choose(int list, const std::u16string& text) { Choose(dialog_, list, text); }
    static void Choose(HWND dialog, int list, const std::u16string& text)
    {
        const std::vector<std::u16string> entries = Entries(GetDlgItem(dialog, list));
        const auto found = std::find(entries.begin(), entries.end(), text);
        ASSERT_NE(found, entries.end());
        win32test::ChooseComboEntry(GetDlgItem(dialog, list), static_cast<int>(found - entries.begin()));
        PumpTasks();
    }

    std::unique_ptr<TempRoot> root_;
    BitmapTex* node_ = nullptr;
    std::unique_ptr<OpenEditor> editor_;
    HWND dialog_ = nullptr;
};

TEST_F(PackageBrowser, WithoutAPackageOnlyLoadIsEnabled)
{
    EXPECT_TRUE(IsWindowEnabled(Control(kLoad)));
    for (int id : {kReload, kReset, kGraphs, kOutputs}) {
        EXPECT_FALSE(IsWindowEnabled(Control(id))) << id;
    }
    // A cancelled file dialog loads nothing and enables nothing.
    HostControl::SetFileOpenAnswer(MSTR());
    SendMessageW(Control(kLoad), BM_CLICK, 0, 0);
    EXPECT_FALSE(Node()->HasPackage());
    EXPECT_FALSE(IsWindowEnabled(Control(kGraphs)));
}

TEST_F(PackageBrowser, LoadFillsBothSortedListsAndNamesTheFileOnTheButton)
{
    HostControl::ClearFileDialogAsks();
    Load(Write("wood.qntar", {kWoodDark, kWood}));
    const auto asks = HostControl::FileDialogAsks();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].caption.str(), u"Browse for Quintarias");
    EXPECT_EQ(asks[0].fileTypes.str(), u"Quintaria archives files (*.qntar)|*.qntar|Quintaria files (*.xml)|*.xml|");
    for (int id : {kLoad, kReload, kReset, kGraphs, kOutputs}) {
        EXPECT_TRUE(IsWindowEnabled(Control(id))) << id;
    }
    // The package lists Wood Dark first; the lists are sorted; the first
    // graph is current and shows its diffuse output (no base colour).
    EXPECT_EQ(Entries(Control(kGraphs)), (std::vector<std::u16string> {u"Wood", u"Wood Dark"}));
    EXPECT_EQ(Selected(Control(kGraphs)), u"Wood Dark");
    EXPECT_EQ(Entries(Control(kOutputs)), (std::vector<std::u16string> {u"Diffuse", u"Height"}));
    EXPECT_EQ(Selected(Control(kOutputs)), u"Diffuse");
    EXPECT_EQ(Node()->GetShownOutputName().str(), u"Diffuse");
    EXPECT_EQ(Text(Control(kLoad)), u"wood.qntar");
}

TEST_F(PackageBrowser, WoodAndWoodDarkEachSelectThemselves)
{
    Load(Write("wood.qntar", {kWood, kWoodDark}));
    EXPECT_EQ(Selected(Control(kGraphs)), u"Wood");
    // Shown again when the editor opens once more, for either graph.
    for (const std::u16string graph : {u"Wood Dark", u"Wood"}) {
        Choose(kGraphs, graph);
        Open();
        EXPECT_EQ(Selected(Control(kGraphs)), graph);
        EXPECT_EQ(Node()->GetParamManager().GetSelection().currentGraphKey.str(), graph);
    }
}

TEST_F(PackageBrowser, ChoosingAGraphRebuildsTheRollupsAndRefillsTheOutputs)
{
    Load(Write("wood.qntar", {kWood, kWoodDark}));
    EXPECT_EQ(Selected(Control(kOutputs)), u"Base Color");
    std::vector<std::u16string> titles = QtPageTitles(editor_->Stack());
    EXPECT_NE(std::find(titles.begin(), titles.end(), u"Wood"), titles.end());

    Choose(kGraphs, u"Wood Dark");
    EXPECT_EQ(CurrentGraph(node_)->desc()->label, "Wood Dark");
    titles = QtPageTitles(editor_->Stack());
    EXPECT_NE(std::find(titles.begin(), titles.end(), u"Wood Dark"), titles.end());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), u"Wood"), titles.end());
    EXPECT_EQ(Entries(Control(kOutputs)), (std::vector<std::u16string> {u"Diffuse", u"Height"}));
    EXPECT_EQ(Selected(Control(kOutputs)), u"Diffuse");
    EXPECT_EQ(Node()->GetShownOutputName().str(), u"Diffuse");
}

TEST_F(PackageBrowser, AStoredShownOutputWinsOverBaseColourAndDiffuse)
{
    const GraphSpec both {"Wood", {{"basecolor", "Base Color", "baseColor"}, {"diffuse", "Diffuse", "diffuse"},
                                   {"normal", "Normal", "normal"}}};
    const GraphSpec other {"Oak", {{"normal", "Normal", "normal"}, {"basecolor", "Base Color", "baseColor"}}};
    Load(Write("wood.qntar", {both, other}));
    EXPECT_EQ(Selected(Control(kOutputs)), u"Base Color");

    Choose(kOutputs, u"Normal");
    EXPECT_EQ(Node()->GetParamManager().GetSelection().shownOutput.str(), u"Normal");
    EXPECT_EQ(Node()->GetShownOutputName().str(), u"Normal");
    // The stored name is used again on a new fill and for another graph
    // that has an output of that label.
    Open();
    EXPECT_EQ(Selected(Control(kOutputs)), u"Normal");
    Choose(kGraphs, u"Oak");
    EXPECT_EQ(Selected(Control(kOutputs)), u"Normal");
    EXPECT_EQ(Node()->GetShownOutputName().str(), u"Normal");
}

// Outputs of no recognised usage share one usage: the label chosen decides
// which output's image the node shows (the output texture maps are in the
// graph's order).
TEST_F(PackageBrowser, ChoosingAnOutputShowsThatOutputsImage)
{
    Load(Write("plain.qntar", {{"Plain", {{"first", "First"}, {"second", "Second"}, {"third", "Third"}}}}));
    ASSERT_EQ(Node()->GetOutputNodes().size(), 3u);
    const std::vector<std::pair<std::u16string, std::size_t>> choices = {{u"Second", 1}, {u"Third", 2}, {u"First", 0}};
    for (const auto& [label, index] : choices) {
        SCOPED_TRACE(index);
        Choose(kOutputs, label);
        EXPECT_EQ(Selected(Control(kOutputs)), label);
        EXPECT_EQ(Node()->GetShownOutputName().str(), label);
        // An output texture map is first of all a bitmap texture map.
        auto* output = reinterpret_cast<BitmapTex*>(Node()->GetOutputNodes()[index]);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->GetBitmap(0), node_->GetBitmap(0));
    }
}

TEST_F(PackageBrowser, ResetRestoresTheDefaultsAndRenders)
{
    Load(Write("wood.qntar", {kWood}));
    SetLevel(node_, 0.9f);
    PumpTasks();
    const std::uint64_t starts = EngineStarts();
    SendMessageW(Control(kReset), BM_CLICK, 0, 0);
    EXPECT_EQ(Level(node_), 0.5f);
    EXPECT_TRUE(HostControl::PumpMainThreadTasks([&] { return EngineStarts() > starts; }, std::chrono::seconds(5)));
}

TEST_F(PackageBrowser, APackageWithoutImageOutputsLeavesTheOutputListEmpty)
{
    Load(Write("values.qntar", {{"Values", {{"mean", "Mean", "", 0}}}}));
    EXPECT_EQ(Entries(Control(kGraphs)), (std::vector<std::u16string> {u"Values"}));
    EXPECT_TRUE(Entries(Control(kOutputs)).empty());
    EXPECT_EQ(Selected(Control(kOutputs)), u"(none)");
}

TEST_F(PackageBrowser, ReloadDoesNothingUntilTheFileIsTouched)
{
    const auto path = Write("wood.qntar", {kWood});
    Load(path);
    const auto time = std::filesystem::last_write_time(path);
    // New contents under the old time: not a change.
    WriteFile(path, GraphsPackage({kWood, kWoodDark}));
    std::filesystem::last_write_time(path, time);
    SendMessageW(Control(kReload), BM_CLICK, 0, 0);
    EXPECT_EQ(Entries(Control(kGraphs)), (std::vector<std::u16string> {u"Wood"}));
    EXPECT_EQ(Node()->GetPackageDesc()->graphDescs().size(), 1u);

    std::filesystem::last_write_time(path, time + std::chrono::seconds(10));
    SendMessageW(Control(kReload), BM_CLICK, 0, 0);
    PumpTasks();
    EXPECT_EQ(Entries(Control(kGraphs)), (std::vector<std::u16string> {u"Wood", u"Wood Dark"}));
}

TEST_F(PackageBrowser, AnUnreadableFileLeavesListsAndPackageAsTheyWere)
{
    Load(Write("wood.qntar", {kWood, kWoodDark}));
    const auto broken = root_->Path() / "broken.qntar";
    WriteFile(broken, {'n', 'o', 't', ' ', '7', 'z'});
    Load(broken);
    EXPECT_EQ(Entries(Control(kGraphs)), (std::vector<std::u16string> {u"Wood", u"Wood Dark"}));
    EXPECT_EQ(Selected(Control(kGraphs)), u"Wood");
    EXPECT_EQ(Text(Control(kLoad)), u"wood.qntar");
    EXPECT_EQ(Node()->GetPackageDesc()->graphDescs().size(), 2u);
}

// Two editors open at once, each on a map with its own package: each
// browser shows its own node's file, graphs and outputs, and a choice in
// either list acts on that browser's node alone.
TEST_F(PackageBrowser, TwoEditorsOpenAtOnceEachShowAndDriveTheirOwnNode)
{
    Load(Write("wood.qntar", {kWood, kWoodDark}));
    const GraphSpec oak {"Oak", {{"basecolor", "Bark", "baseColor"}, {"normal", "Grain", "normal"}}};
    const GraphSpec pine {"Pine", {{"diffuse", "Needles", "diffuse"}}};
    BitmapTex* other = CreateNode();
    SetPackagePath(other, Write("oak.qntar", {oak, pine}));
    PumpTasks();
    auto second = std::make_unique<OpenEditor>(other);
    const int page = second->FindPage(u"Quintaria Package Browser");
    ASSERT_GE(page, 0);
    HWND browser = second->Stack().PageAt(page).dialog;
    ASSERT_NE(browser, nullptr);
    auto in = [](HWND dialog, int id) { return GetDlgItem(dialog, id); };

    struct Shown {
        HWND dialog;
        BitmapTex* node;
        std::u16string file;
        std::vector<std::u16string> graphs;
        std::vector<std::u16string> outputs;
    };
    const Shown both[] = {
        {dialog_, node_, u"wood.qntar", {u"Wood", u"Wood Dark"}, {u"Base Color", u"Normal"}},
        {browser, other, u"oak.qntar", {u"Oak", u"Pine"}, {u"Bark", u"Grain"}},
    };
    for (const Shown& shown : both) {
        SCOPED_TRACE(std::string(shown.file.begin(), shown.file.end()));
        EXPECT_EQ(Text(in(shown.dialog, kLoad)), shown.file);
        EXPECT_EQ(Entries(in(shown.dialog, kGraphs)), shown.graphs);
        EXPECT_EQ(Selected(in(shown.dialog, kGraphs)), shown.graphs.front());
        EXPECT_EQ(Entries(in(shown.dialog, kOutputs)), shown.outputs);
        EXPECT_TRUE(IsWindowEnabled(in(shown.dialog, kReset)));
    }

    // A choice in the second browser acts on its node; the first keeps its
    // node and lists.
    Choose(browser, kGraphs, u"Pine");
    EXPECT_EQ(CurrentGraph(other)->desc()->label, "Pine");
    EXPECT_EQ(Entries(in(browser, kOutputs)), (std::vector<std::u16string> {u"Needles"}));
    EXPECT_EQ(AsGraphNode(other)->GetShownOutputName().str(), u"Needles");
    EXPECT_EQ(CurrentGraph(node_)->desc()->label, "Wood");
    EXPECT_EQ(Entries(in(dialog_, kOutputs)), (std::vector<std::u16string> {u"Base Color", u"Normal"}));

    // And the first browser still drives the first node.
    Choose(kOutputs, u"Normal");
    EXPECT_EQ(Node()->GetShownOutputName().str(), u"Normal");
    EXPECT_EQ(AsGraphNode(other)->GetShownOutputName().str(), u"Needles");
    Choose(kGraphs, u"Wood Dark");
    EXPECT_EQ(CurrentGraph(node_)->desc()->label, "Wood Dark");
    EXPECT_EQ(CurrentGraph(other)->desc()->label, "Pine");
    EXPECT_EQ(Selected(in(browser, kGraphs)), u"Pine");

    second.reset();
    PumpTasks();
    other->DeleteMe();
}

} // namespace
