// The graph texture map as an object: its references and what installing
// each one does, notifications from its targets, the choice of the current
// graph, the node found from a graph instance, and cloning a node that has
// no package.
#include "graph_fixture.h"

#include "plugin/core/dynamic_input_pb_accessor.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/scene_notifications.h"
#include "plugin/nodes/dynamic_param_blocks.h"
#include "plugin/nodes/graph_node.h"

#include "framework/model/input_instance_base.h"

#include <hold.h>
#include <stdmat.h>
#include <texture_controls.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace Zel::Max;
using Nodes::GraphNode;
using NodeTest::GraphFixture;

// Records the messages a target sends its dependents.
class Listener : public ReferenceMaker {
public:
    // ReplaceReference, unlike a bare SetReference, registers the listener with the target;
    // without that no message would arrive.
    void Watch(ReferenceTarget* target) { ReplaceReference(0, target); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? target_ : nullptr; }
    void SetReference(int i, RefTargetHandle target) override
    {
        if (i == 0) {
            target_ = target;
        }
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message, bool) override
    {
        // Messages are kept in order of arrival, repeats included. Nothing is filtered here; the
        // test decides which ones matter.
        messages.push_back(message);
        return REF_SUCCEED;
    }
    std::vector<RefMessage> messages;

private:
    RefTargetHandle target_ = nullptr;
};

class GraphNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The untyped result of Create is cast to Animatable before GraphNode, so that any offset
        // between the two classes is applied.
        node_ = static_cast<GraphNode*>(static_cast<Animatable*>(classDesc()->Create(FALSE)));
        ASSERT_NE(node_, nullptr);
    }
    void TearDown() override
    {
        // A test that deletes the node itself sets node_ to null, which keeps it from being
        // deleted twice.
        if (node_ != nullptr) {
            node_->DeleteMe();
        }
        // Undo recording is suspended by count, so each suspension needs its resume. Checking
        // after every test catches an unbalanced one on any path the test took.
        EXPECT_EQ(theHold.SuspendCount(), 0);
    }
    static ClassDesc2* classDesc() { return Attributes::GetGraphNodeClassDesc(); }

    // A run-time block of the graph's inputs, built but not installed.
    IParamBlock2* MakeDynamicBlock(const Korvane::GraphInstance& graph)
    {
        // Each call builds a new descriptor, so two blocks made from the same graph do not share
        // one. The node's input map is handed to the builder along with the graph.
        ParamBlockDesc2* desc = BuildDynamicParamRollup(graph, node_->GetParamManager().GetInputParamMap());
        return CreateParameterBlock2(desc, node_);
    }

    // Gives the node graph instances as a package load does.
    void Adopt(const std::shared_ptr<Korvane::GraphInstance>& graph)
    {
        // The graph stores a handle and not a pointer. A handle can be looked up after the node
        // has been deleted and then yields nothing, where a pointer would dangle.
        graph->setUserData(Animatable::GetHandleByAnim(node_));
        node_->GetGraphInstances().push_back(graph);
    }

    GraphNode* node_ = nullptr;
    // The viewport's handle maker outlives the node, which keeps a handle.
    TextureControl::DisplayHandleMaker maker_ {4};
};

TEST_F(GraphNodeTest, ARunTimeBlockInstalledRegistersItsDescriptorAndReplacesThePreviousOne)
{
    GraphFixture graph;
    graph.number<float>("rough", NodeTest::kNone, 0.5f, 0.f, 1.f);
    graph.number<int>("count", NodeTest::kNone, 1, 0, 9);
    auto instance = graph.instance();

    // Without a run-time block the template descriptor stands in for it.
    EXPECT_TRUE(node_->IsParamBlockDesc2Used(&Nodes::GraphNodeTweaksDesc));
    EXPECT_TRUE(node_->IsParamBlockDesc2Used(&Nodes::GraphNodeParamsDesc));
    EXPECT_TRUE(node_->IsParamBlockDesc2Used(&Nodes::GraphNodePresetsDesc));

    IParamBlock2* first = MakeDynamicBlock(*instance);
    ParamBlockDesc2* firstDesc = first->GetDesc();
    // The accessors are cleared first, so finding them set after the installation proves that
    // installing the block did it, not the builder.
    for (int i = 0; i < firstDesc->Count(); ++i) {
        firstDesc->SetAccessor(firstDesc->IndextoID(i), nullptr);
    }
    node_->ReplaceReference(GraphNode::kDynamicRef, first);
    EXPECT_EQ(node_->GetReference(2), first);
    EXPECT_EQ(node_->GetDynamicParamBlockDesc(), firstDesc);
    // Registration is checked through the class descriptor by the block's ID, the way the host
    // looks descriptors up.
    EXPECT_EQ(classDesc()->GetParamBlockDescByID(firstDesc->ID), firstDesc);
    for (int i = 0; i < firstDesc->Count(); ++i) {
        EXPECT_EQ(firstDesc->GetParamDefByIndex(i)->accessor, Attributes::GetDynamicInputPBAccessor());
    }

    IParamBlock2* second = MakeDynamicBlock(*instance);
    // The new block has an ID of its own: after the swap the old ID finds nothing while the new
    // one finds the second descriptor.
    node_->ReplaceReference(GraphNode::kDynamicRef, second);
    EXPECT_EQ(node_->GetReference(2), second);
    EXPECT_EQ(classDesc()->GetParamBlockDescByID(firstDesc->ID), nullptr);
    EXPECT_EQ(classDesc()->GetParamBlockDescByID(second->ID()), second->GetDesc());
    EXPECT_TRUE(node_->IsParamBlockDesc2Used(second->GetDesc()));
    EXPECT_FALSE(node_->IsParamBlockDesc2Used(firstDesc));
    EXPECT_FALSE(node_->IsParamBlockDesc2Used(&Nodes::GraphNodeTweaksDesc));

    // The template block (id 2) is never taken; a null target empties the
    // slot but keeps the descriptor.
    IParamBlock2* tweaks = CreateParameterBlock2(&Nodes::GraphNodeTweaksDesc, node_);
    // SetReference is called directly because the node refuses this block. No reference is made,
    // so the block still belongs to the test, which deletes it below.
    node_->SetReference(GraphNode::kDynamicRef, tweaks);
    EXPECT_EQ(node_->GetReference(2), second);
    EXPECT_EQ(node_->GetDynamicParamBlockDesc(), second->GetDesc());
    tweaks->DeleteThis();
    ParamBlockDesc2* secondDesc = second->GetDesc();
    node_->ReplaceReference(GraphNode::kDynamicRef, nullptr);
    EXPECT_EQ(node_->GetReference(2), nullptr);
    EXPECT_EQ(node_->GetDynamicParamBlockDesc(), secondDesc);
    // Emptying the slot left the descriptor registered, and the class descriptor is shared between
    // tests, so it is taken out by hand.
    classDesc()->RemoveParamBlockDesc(secondDesc);
}

TEST_F(GraphNodeTest, AChangeOfTheDynamicBlockInvalidatesItsParameterAndDropsTheViewportHandle)
{
    GraphFixture graph;
    graph.number<float>("rough", NodeTest::kNone, 0.5f, 0.f, 1.f);
    graph.number<float>("height", NodeTest::kNone, 0.5f, 0.f, 1.f);
    auto instance = graph.instance();
    IParamBlock2* block = MakeDynamicBlock(*instance);
    node_->ReplaceReference(GraphNode::kDynamicRef, block);

    TextureControl::DisplayHandleMaker& maker = maker_;
    EXPECT_NE(node_->GetActiveTexHandle(0, maker), 0u);
    // Asking again returns the existing handle instead of making another, hence one live handle
    // after three requests.
    EXPECT_EQ(node_->GetActiveTexHandle(0, maker), node_->GetActiveTexHandle(0, maker));
    EXPECT_EQ(maker.LiveHandles(), 1);

    // The log belongs to the class descriptor and may hold entries from earlier work, so only its
    // growth is compared.
    std::size_t before = classDesc()->Invalidations().size();
    ASSERT_TRUE(block->SetValue(1, 0, 0.75f));
    ASSERT_EQ(classDesc()->Invalidations().size(), before + 1);
    const ClassDesc2::Invalidation& last = classDesc()->Invalidations().back();
    // The entry names the block and the single parameter that was set, so only that control needs
    // redrawing and not the whole rollup.
    EXPECT_EQ(last.block, block->ID());
    EXPECT_EQ(last.param, 1);
    EXPECT_EQ(last.tabIndex, -1);
    EXPECT_EQ(maker.LiveHandles(), 0);
    // An empty validity interval tells the host that nothing evaluated earlier may be kept.
    EXPECT_TRUE(node_->Validity(0).Empty());

    // A message from another target changes nothing.
    EXPECT_NE(node_->GetActiveTexHandle(0, maker), 0u);
    node_->GetReference(GraphNode::kParamsRef)->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    EXPECT_EQ(maker.LiveHandles(), 1);
    classDesc()->RemoveParamBlockDesc(block->GetDesc());
}

TEST_F(GraphNodeTest, ADeletedTargetEmptiesItsSlotAndOnlyAUVGeneratorTakesSlotZero)
{
    ReferenceTarget* uvGen = node_->GetReference(GraphNode::kUVGenRef);
    ASSERT_NE(uvGen, nullptr);
    EXPECT_EQ(uvGen->SuperClassID(), UVGEN_CLASS_ID);
    // A parameter block is a valid reference target but of another superclass, so slot 0 must keep
    // the generator it has.
    node_->SetReference(GraphNode::kUVGenRef, node_->GetReference(GraphNode::kParamsRef));
    EXPECT_EQ(node_->GetReference(GraphNode::kUVGenRef), uvGen);
    EXPECT_EQ(node_->GetUVGen(), uvGen);

    ReferenceTarget* texout = node_->GetReference(GraphNode::kTexoutRef);
    ASSERT_NE(texout, nullptr);
    // DeleteMe tells the dependents before the object goes. The node must answer by emptying its
    // slot, or its getters would return a dangling pointer.
    texout->DeleteMe();
    EXPECT_EQ(node_->GetReference(GraphNode::kTexoutRef), nullptr);
    EXPECT_EQ(node_->GetTexout(), nullptr);
    EXPECT_EQ(node_->GetParamBlock(4), nullptr);

    // Reset brings both back, new.
    node_->Reset();
    EXPECT_NE(node_->GetReference(GraphNode::kTexoutRef), nullptr);
    // The old generator serves only as an address to compare with; it must not be used after
    // Reset.
    EXPECT_NE(node_->GetReference(GraphNode::kUVGenRef), uvGen);
    EXPECT_TRUE(node_->Validity(0).Empty());
}

TEST_F(GraphNodeTest, TheCurrentGraphFollowsTheStoredKey)
{
    EXPECT_EQ(node_->GetCurrentGraphInstance(), nullptr);
    GraphFixture wood("Wood");
    wood.number<float>("rough", NodeTest::kNone, 0.5f, 0.f, 1.f);
    GraphFixture stone("Pierre\xE9\xFF");
    stone.number<float>("height", NodeTest::kNone, 0.5f, 0.f, 1.f);
    auto first = wood.instance();
    auto second = stone.instance();
    Adopt(first);
    Adopt(second);

    // A reference to the node's own key: what the node writes shows up here, and assigning to it
    // selects a graph.
    MSTR& key = node_->GetParamManager().GetSelection().currentGraphKey;
    // The read-only twin does not store the key.
    EXPECT_EQ(std::as_const(*node_).GetCurrentGraphInstance(), first.get());
    EXPECT_TRUE(key.isNull());
    EXPECT_EQ(node_->GetCurrentGraphInstance(), first.get());
    EXPECT_EQ(key.str(), u"Wood");

    // Bytes above 0x7F widen with their sign.
    key = Nodes::GraphKeyOf(second->desc()->label);
    // As a signed char 0xE9 is -23 and 0xFF is -1; widened to 16 bits they become 0xFFE9 and
    // 0xFFFF. A key made by another conversion would not match this graph's label.
    EXPECT_EQ(key.str(), (std::u16string {u'P', u'i', u'e', u'r', u'r', u'e', 0xFFE9, 0xFFFF}));
    EXPECT_EQ(node_->GetCurrentGraphInstance(), second.get());
    // Inputs are searched in the current graph only, and by whole identifier: rough belongs to the
    // other graph, and heigh is merely the start of a name.
    EXPECT_NE(node_->FindInputByIdentifier("height"), nullptr);
    EXPECT_EQ(node_->FindInputByIdentifier("rough"), nullptr);
    EXPECT_EQ(node_->FindInputByIdentifier("heigh"), nullptr);

    // Only an unset key falls back to the first graph. A key that matches none gives no graph and
    // is left as it is, so the stored choice is not lost.
    key = MSTR(u"Nothing");
    EXPECT_EQ(node_->GetCurrentGraphInstance(), nullptr);
    EXPECT_EQ(key.str(), u"Nothing");
    EXPECT_EQ(node_->FindInputByIdentifier("rough"), nullptr);
    // The node lives until TearDown, but the fixtures that hold the descriptions are locals of
    // this test and go earlier.
    node_->GetGraphInstances().clear(); // before their descriptions go
}

TEST_F(GraphNodeTest, AGraphInstanceFindsItsNodeWhileTheNodeLives)
{
    GraphFixture wood;
    auto graph = wood.instance();
    EXPECT_EQ(GraphNode::GraphNodeFromGraphInstance(nullptr), nullptr);
    // Before adoption the graph carries no handle, which must read as no node.
    EXPECT_EQ(GraphNode::GraphNodeFromGraphInstance(graph.get()), nullptr);
    Adopt(graph);
    EXPECT_EQ(GraphNode::GraphNodeFromGraphInstance(graph.get()), node_);
    // Queued for the post-load rebuild, then deleted: the queue lets it go.
    QueueParamBlockRebuild(node_);
    node_->DeleteMe();
    // An entry left in the queue would make the later rebuild touch a deleted node.
    EXPECT_TRUE(QueuedParamBlockRebuilds().empty());
    node_ = nullptr;
    // The test's shared pointer keeps the graph, with the old handle still in it, and the lookup
    // of that handle now fails.
    EXPECT_EQ(GraphNode::GraphNodeFromGraphInstance(graph.get()), nullptr);
}

TEST_F(GraphNodeTest, UniqueIdsAreNewPerNodeAndCommittedToTheCache)
{
    GUID first = node_->GetUniqueID();
    // The cache identity follows the node's own after creation and after a new ID alike; only a
    // clone has the two differ, as tested further down.
    EXPECT_EQ(node_->GetCacheID(), first);
    node_->RegenerateUniqueID();
    EXPECT_NE(node_->GetUniqueID(), first);
    EXPECT_EQ(node_->GetCacheID(), node_->GetUniqueID());
    // 38 characters are the 32 hexadecimal digits of a GUID, 4 hyphens and 2 braces.
    EXPECT_EQ(node_->GetUniqueIDText().Length(), 38);
}

// Clones through a directory that watches the new node: it attaches a
// listener to the clone as soon as it is known and records the order in
// which references are cloned.
class WatchingRemapDir : public RemapDir {
public:
    explicit WatchingRemapDir(ReferenceTarget* source) : source_(source) {}
    RefTargetHandle CloneRef(RefTargetHandle target) override
    {
        // Recorded before the base class clones, so a target stands in the list ahead of the
        // targets it clones in turn.
        cloned.push_back(target);
        return RemapDir::CloneRef(target);
    }
    void AddEntry(RefTargetHandle from, RefTargetHandle to) override
    {
        // Entries are also added for the cloned references; only the copy of the source itself is
        // to be watched. The listener is attached before the base class records the pair, so
        // messages during the filling are heard.
        if (from == source_) {
            listener.Watch(to);
        }
        RemapDir::AddEntry(from, to);
    }
    std::vector<RefTargetHandle> cloned;
    Listener listener;

private:
    ReferenceTarget* source_;
};

TEST_F(GraphNodeTest, ACloneWithoutPackageTakesReferencesSettingsAndTheCacheOfItsSource)
{
    GraphFixture graph;
    graph.number<float>("rough", NodeTest::kNone, 0.5f, 0.f, 1.f);
    auto instance = graph.instance();
    node_->ReplaceReference(GraphNode::kDynamicRef, MakeDynamicBlock(*instance));
    node_->SetFilterType(FILTER_SAT);
    node_->SetAlphaSource(ALPHA_NONE);
    node_->SetAlphaAsMono(TRUE);
    node_->SetAlphaAsRGB(TRUE);
    node_->SetPremultAlpha(FALSE);
    node_->SetEndCondition(END_HOLD);
    node_->SetStartTime(320);
    node_->SetLastRenderedTime(160);
    node_->SetPlaybackRate(2.5f);
    node_->SetPackageName(MaxSDK::Util::Path(u"D:\\packages\\wood.qntar"));
    node_->GetParamManager().GetSelection().currentGraphKey = MSTR(u"Stone");

    auto* remap = new WatchingRemapDir(node_);
    auto* copy = static_cast<GraphNode*>(static_cast<ReferenceTarget*>(remap->CloneRef(node_)));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, node_);
    EXPECT_EQ(theHold.SuspendCount(), 0);

    // The node's references were cloned in the order 0, 3, 2, 1, 4 (their
    // own references may be cloned in between).
    std::map<RefTargetHandle, int> refNumbers;
    for (int i = 0; i < GraphNode::kNumRefs; ++i) {
        // Maps each target back to its reference number. This works because the slots are all
        // filled, each with an object of its own.
        refNumbers[node_->GetReference(i)] = i;
    }
    std::vector<int> order;
    for (RefTargetHandle target : remap->cloned) {
        // Targets that are not in the map, such as the node itself, which heads the list, are
        // passed over, leaving only the order of the node's direct references.
        if (auto found = refNumbers.find(target); found != refNumbers.end()) {
            order.push_back(found->second);
        }
    }
    EXPECT_EQ(order, (std::vector<int> {0, 3, 2, 1, 4}));
    for (int i = 0; i < GraphNode::kNumRefs; ++i) {
        ASSERT_NE(copy->GetReference(i), nullptr) << i;
        // Each reference must be a copy: a shared one would let an edit of the clone change its
        // source.
        EXPECT_NE(copy->GetReference(i), node_->GetReference(i)) << i;
    }
    // While the clone was filled its dependents heard no change.
    for (RefMessage message : remap->listener.messages) {
        EXPECT_NE(message, REFMSG_CHANGE);
    }
    // The silence that held back change messages during cloning must be over, or later edits of
    // the copy would go unheard.
    EXPECT_FALSE(copy->IsSilent());

    EXPECT_EQ(copy->GetFilterType(), FILTER_SAT);
    EXPECT_EQ(copy->GetAlphaSource(), ALPHA_NONE);
    // In these three calls the argument is the opposite of the expected answer, so a getter that
    // merely handed its argument back would fail.
    EXPECT_EQ(copy->GetAlphaAsMono(FALSE), TRUE);
    EXPECT_EQ(copy->GetAlphaAsRGB(FALSE), TRUE);
    EXPECT_EQ(copy->GetPremultAlpha(TRUE), FALSE);
    EXPECT_EQ(copy->GetEndCondition(), END_HOLD);
    EXPECT_EQ(copy->GetStartTime(), 320);
    EXPECT_EQ(copy->GetLastRenderedTime(), 160);
    EXPECT_EQ(copy->GetPlaybackRate(), 2.5f);
    EXPECT_EQ(copy->GetBitmapInfo().Width(), node_->GetBitmapInfo().Width());
    // Settings are copied but validity is not, so the copy is evaluated afresh.
    EXPECT_TRUE(copy->Validity(0).Empty());
    // The source was given a full path; the name read from the copy is the file name without its
    // folder.
    EXPECT_EQ(copy->GetPackageName().str(), u"wood.qntar");
    EXPECT_EQ(copy->GetParamManager().GetSelection().currentGraphKey.str(), u"Stone");
    // The clone reads its source's cache, under an identity of its own.
    EXPECT_EQ(copy->GetCacheID(), node_->GetUniqueID());
    EXPECT_NE(copy->GetUniqueID(), node_->GetUniqueID());
    EXPECT_EQ(copy->GetDynamicParamBlockDesc(), node_->GetDynamicParamBlockDesc());

    // Both nodes use the same descriptor, so it is removed once.
    classDesc()->RemoveParamBlockDesc(node_->GetDynamicParamBlockDesc());
    copy->DeleteMe();
    // The directory contains the listener and its messages, so it can go only after the checks
    // above have read them.
    remap->DeleteThis();
}

} // namespace
