// Package loading of the graph texture map called directly: a failed load
// keeps the node, a reload keeps the first graph's values and replaces the
// user presets, the package file's time, input reset, and the channel
// numbering of outputs between loads.
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/nodes/graph_node.h"
#include "tests/plugin/package_fixture.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/math_vector.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_desc.h"

#include <hold.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace Zel::Max;
using Nodes::GraphNode;
using PackageTest::PackageBytes;
using PackageTest::WriteBytes;

using Size = Korvane::InputInstanceNumerical<Korvane::Math::Vector2<int>>;
using Level = Korvane::InputInstanceNumerical<float>;

// Each test gets a fresh node and a folder of its own, writes package files there and loads them
// by direct calls, so that the return values and the state left behind can be read at once. The
// node's inputs are looked up by identifier each time they are needed, because a reload replaces
// the package description. Presets, channel map and file time are read through the node itself.
// The node is deleted before the folder goes.
class GraphNodePackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run side by side out of each
        // other's files.
        root_ = std::filesystem::temp_directory_path() / ("graph_node_package_" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        // Create hands back an untyped pointer, so it is first read as the Animatable base and
        // only then cast down; a direct cast to GraphNode would skip the adjustment between base
        // and derived addresses. FALSE means that the object is not being made for a scene load.
        node_ = static_cast<GraphNode*>(static_cast<Animatable*>(Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
        ASSERT_NE(node_, nullptr);
    }
    void TearDown() override
    {
        node_->DeleteMe();
        std::filesystem::remove_all(root_);
    }
    // Puts the bytes under the test's folder and returns the same path in the host's type, ready
    // for LoadPackage. Writing a name a second time replaces the file.
    MaxSDK::Util::Path Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        WriteBytes(root_ / name, bytes);
        return MaxSDK::Util::Path(MSTR((root_ / name).u16string()));
    }
    template <class T>
    T* Input(const char* id)
    {
        // The cast gives null when the input has another value type, so a test that is unsure of
        // the type has to check the result before it uses it.
        return dynamic_cast<T*>(node_->FindInputByIdentifier(id));
    }

    std::filesystem::path root_;
    GraphNode* node_ = nullptr;
};

TEST_F(GraphNodePackage, APackageThatCannotBeReadLeavesTheNodeAsItWas)
{
    // One package that loads is the baseline; its bytes also serve below to make damaged copies.
    const std::vector<std::uint8_t> good = PackageBytes({"A", "B"});
    const MaxSDK::Util::Path stored = Write("good.qntar", good);
    ASSERT_TRUE(node_->LoadPackage(stored, false, false, nullptr, nullptr));
    // The preset is a marker: it sits under the package URL and then the preset's name, and a
    // failed load that touched the user presets would lose it.
    node_->GetParamManager().GetSelection().presets[MSTR(u"pkg://Wood")][MSTR(u"mine")] = Korvane::PresetRecord();
    const Korvane::PackageDesc* package = node_->GetPackageDesc();
    IParamBlock2* block = node_->GetDynamicBlock();
    // The cases fail at different depths: no path, nothing at the path, a folder, no bytes, the
    // first 40 bytes of a good archive, and an archive that can be read but whose description
    // lists no graph.
    const std::vector<std::pair<const char*, MaxSDK::Util::Path>> cases = {
        {"empty path", MaxSDK::Util::Path()},
        {"missing", MaxSDK::Util::Path(MSTR((root_ / "missing.qntar").u16string()))},
        {"folder", MaxSDK::Util::Path(MSTR(root_.u16string()))},
        {"empty file", Write("empty.qntar", {})},
        {"cut", Write("cut.qntar", std::vector<std::uint8_t>(good.begin(), good.begin() + 40))},
        {"no graphs", Write("none.qntar", TestKit::QntarWriter()
                                              .file("assemblies/content/0000/p.xml",
                                                    std::string_view("<qntdescription><graphs/></qntdescription>"))
                                              .build())},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(node_->LoadPackage(path, false, false, nullptr, nullptr));
        // The pointers are compared, not the contents: a failed load must not even swap in an
        // equal description or rebuild the parameter block.
        EXPECT_EQ(node_->GetPackageDesc(), package);
        EXPECT_EQ(node_->GetDynamicBlock(), block);
        EXPECT_EQ(node_->GetPackagePath().GetString(), stored.GetString());
        EXPECT_EQ(node_->GetParamManager().GetSelection().presets[MSTR(u"pkg://Wood")].size(), 1u);
        // A hold left suspended by an early return would stop undo recording for the whole host,
        // so each failure has to leave it running.
        EXPECT_EQ(theHold.IsSuspended(), FALSE);
    }
    // A node without package as source gives nothing either.
    GraphNode* empty = static_cast<GraphNode*>(static_cast<Animatable*>(Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
    // The path is good here, so the failure comes from the source node passed last, which has no
    // package to give.
    EXPECT_FALSE(node_->LoadPackage(stored, false, false, nullptr, empty));
    EXPECT_EQ(node_->GetPackageDesc(), package);
    empty->DeleteMe();

    // The stored file goes bad: a reload keeps everything and ends loading.
    WriteBytes(root_ / "good.qntar", std::vector<std::uint8_t>(good.begin(), good.begin() + 60));
    // The reload returns true although the file is cut to 60 bytes. The result therefore does not
    // tell whether a new package came in; the unchanged description pointer does.
    EXPECT_TRUE(node_->ReloadPackage());
    EXPECT_EQ(node_->GetPackageDesc(), package);
    EXPECT_FALSE(node_->IsLoading());
}

TEST_F(GraphNodePackage, AReloadKeepsTheFirstGraphsValuesAndReplacesUserPresets)
{
    const MaxSDK::Util::Path path = Write("wood.qntar", PackageBytes({"A"}));
    ASSERT_TRUE(node_->LoadPackage(path, false, false, nullptr, nullptr));
    // The default size 512 by 512.
    ASSERT_NE(Input<Size>("$outputsize"), nullptr);
    // The size is held as powers of two: 9 stands for 2^9 = 512 pixels.
    EXPECT_EQ(Input<Size>("$outputsize")->value().x, 9);
    EXPECT_EQ(Input<Size>("$outputsize")->value().y, 9);
    Input<Level>("level")->setValue(0.25f);
    // Two different exponents, 128 by 64 pixels, so that a reload which swapped the axes would
    // show.
    Input<Size>("$outputsize")->setValue({7, 6});
    node_->GetParamManager().GetSelection().presets[MSTR(u"pkg://Wood")][MSTR(u"mine")] = Korvane::PresetRecord();

    EXPECT_FALSE(node_->IsPackageFileChanged());
    // The time is moved by a full hour instead of writing the file again, so the result does not
    // depend on how finely the file system counts time.
    std::filesystem::last_write_time(root_ / "wood.qntar",
                                     std::filesystem::last_write_time(root_ / "wood.qntar") + std::chrono::hours(1));
    EXPECT_TRUE(node_->IsPackageFileChanged());
    // Takes the file's present time as the known one without loading anything, which ends the
    // changed state.
    node_->RefreshPackageTimestamp();
    EXPECT_FALSE(node_->IsPackageFileChanged());

    const Korvane::PackageDesc* before = node_->GetPackageDesc();
    EXPECT_TRUE(node_->ReloadPackage());
    EXPECT_NE(node_->GetPackageDesc(), before);
    EXPECT_FALSE(node_->IsLoading());
    // The new package brings its own default of 0.5, so 0.25 can only have been carried over from
    // the old graph.
    EXPECT_EQ(Input<Level>("level")->value(), 0.25f);
    EXPECT_EQ(Input<Size>("$outputsize")->value().x, 7);
    EXPECT_EQ(Input<Size>("$outputsize")->value().y, 6);
    const auto& presets = node_->GetParamManager().GetSelection().presets;
    // The URL's entry stays and only its contents go. The map is const here, so count and at are
    // used, which cannot add the entry they look for.
    ASSERT_EQ(presets.count(MSTR(u"pkg://Wood")), 1u);
    EXPECT_TRUE(presets.at(MSTR(u"pkg://Wood")).empty());

    // Reset goes back to the description's defaults, not to the values held before the reload.
    node_->ResetInputs();
    EXPECT_EQ(Input<Level>("level")->value(), 0.5f);
    EXPECT_EQ(Input<Size>("$outputsize")->value().x, 9);
    EXPECT_EQ(Input<Size>("$outputsize")->value().y, 9);
}

TEST_F(GraphNodePackage, ClearPresetsEmptiesOnlyTheCurrentGraphsPresets)
{
    ASSERT_TRUE(node_->LoadPackage(Write("wood.qntar", PackageBytes({"A"})), false, false, nullptr, nullptr));
    auto& presets = node_->GetParamManager().GetSelection().presets;
    presets[MSTR(u"pkg://Wood")][MSTR(u"mine")] = Korvane::PresetRecord();
    // Presets of a second URL show that clearing is limited to the graph the node has loaded.
    presets[MSTR(u"pkg://Other")][MSTR(u"theirs")] = Korvane::PresetRecord();
    node_->GetParamManager().ClearPresets();
    // The count comes before the subscript below, which would add an empty entry for an absent key
    // and so pass for the wrong reason.
    ASSERT_EQ(presets.count(MSTR(u"pkg://Wood")), 1u);
    EXPECT_TRUE(presets[MSTR(u"pkg://Wood")].empty());
    EXPECT_EQ(presets[MSTR(u"pkg://Other")].size(), 1u);
}

TEST_F(GraphNodePackage, TheChannelMapFollowsOutputsByLabelAcrossLoads)
{
    ASSERT_TRUE(node_->LoadPackage(Write("one.qntar", PackageBytes({"A", "B", "C"}, "Wood", "", {"a", "b", "c"})), false,
                                   false, nullptr, nullptr));
    // The keys are the labels given last to PackageBytes, and the numbers are the positions of the
    // outputs in the graph.
    EXPECT_EQ(node_->GetOutputChannelMap(), (std::map<MSTR, int> {{MSTR(u"a"), 0}, {MSTR(u"b"), 1}, {MSTR(u"c"), 2}}));
    ASSERT_TRUE(node_->LoadPackage(Write("two.qntar", PackageBytes({"C", "D", "A"}, "Wood", "", {"c", "d", "a"})), false,
                                   false, nullptr, nullptr));
    // Output a moves from 0 to 2 and c from 2 to 0, d takes 1, and b has no entry left. The map is
    // sorted by label, not by channel.
    EXPECT_EQ(node_->GetOutputChannelMap(), (std::map<MSTR, int> {{MSTR(u"a"), 2}, {MSTR(u"c"), 0}, {MSTR(u"d"), 1}}));

    // The consumers hear of it once the node has output texture maps; here
    // the renumbering of a disabled output is checked through the map.
    Korvane::GraphInstance* graph = node_->GetCurrentGraphInstance();
    graph->outputs()[1]->setEnabled(false);
    node_->UpdateOutputChannelMap();
    // Disabling d at position 1 removes its entry but closes no gap: a stays at 2.
    EXPECT_EQ(node_->GetOutputChannelMap(), (std::map<MSTR, int> {{MSTR(u"a"), 2}, {MSTR(u"c"), 0}}));
}

} // namespace
