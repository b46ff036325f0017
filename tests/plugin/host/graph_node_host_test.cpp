// The graph texture map as the host makes, asks and deletes it: the staged
// plug-in loaded through the host driver with "GlobalX=1024" in its settings
// file, a node made by the host's CreateInstance.
#include "staged_plugin.h"

#include "plugin/nodes/graph_node.h"

#include <maxapi.h>
#include <notify.h>

#include <gtest/gtest.h>

#include <cctype>

namespace {

using namespace PluginTest;
using Zel::Max::Nodes::GraphNode;

// Drives graph texture map nodes through the host driver and checks what the host can observe of
// them: identity text, placeholder bitmap, answers by index, and what remains after deletion.
// CreateNode runs Started first, so the plug-in is loaded before the host is asked for the class.
// Calls on the host's bases go straight through the BitmapTex pointer, while the node's own
// accessors go through AsGraphNode. A test deletes the nodes it made, and takes a run-time block
// description off the class again, because that class outlives the node.
constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);

// Only the X size is given, so the height of 512 expected of the placeholder bitmap does not come
// from this text.
ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=1024\n"); }

// A node as the host makes it, seen through the host's bases.
BitmapTex* CreateNode()
{
    Started();
    return CreateTexmap(kGraphNodeClass);
}

// The node's own accessors, read through its header. The class's type
// information stays inside the plug-in, so these calls are not checked
// against it.
__attribute__((no_sanitize("vptr"))) const GraphNode* AsGraphNode(BitmapTex* node)
{
    // A static_cast needs no type information from the plug-in, but nothing verifies it either:
    // the pointer must come from CreateNode.
    return static_cast<const GraphNode*>(node);
}
__attribute__((no_sanitize("vptr"))) std::u16string GuidText(BitmapTex* node)
{
    // The attribute covers only the body of the function that carries it, so each helper calling
    // through the cast pointer needs its own.
    return AsGraphNode(node)->GetUniqueIDText().str();
}
__attribute__((no_sanitize("vptr"))) BitmapInfo NodeBitmapInfo(BitmapTex* node)
{
    return AsGraphNode(node)->GetBitmapInfo();
}

std::u16string Name(Animatable* anim, int i) { return anim->SubAnimName(i).str(); }

TEST(GraphNodeThroughTheHost, ANewNodeHasAnIdentityAPlaceholderBitmapAndNoValidity)
{
    BitmapTex* node = CreateNode();
    ASSERT_NE(node, nullptr);
    const std::u16string guid = GuidText(node);
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), u'{');
    EXPECT_EQ(guid.back(), u'}');
    // The braces at 0 and 37 are checked above, so the loop covers 1 to 36: groups of 8, 4, 4, 4
    // and 12 upper-case hex digits with dashes at 9, 14, 19 and 24. A lower-case digit fails.
    for (std::size_t i = 1; i + 1 < guid.size(); ++i) {
        char16_t c = guid[i];
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        EXPECT_TRUE(dash ? c == u'-' : ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) << i;
    }
    BitmapTex* other = CreateNode();
    EXPECT_NE(GuidText(other), guid);
    other->DeleteMe();

    Bitmap* bitmap = node->GetBitmap(0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 1024);
    EXPECT_EQ(bitmap->Height(), 512);
    ASSERT_NE(bitmap->Storage(), nullptr);
    EXPECT_EQ(bitmap->Storage()->Type(), BMM_TRUE_16);
    const BitmapInfo info = NodeBitmapInfo(node);
    EXPECT_EQ(info.Type(), BMM_TRUE_16);
    EXPECT_EQ(info.Flags() & 0x2u, 0x2u);
    EXPECT_TRUE(node->Validity(0).Empty());
    EXPECT_TRUE(node->Validity(4800).Empty());
    EXPECT_EQ(node->SuperClassID(), TEXMAP_CLASS_ID);
    EXPECT_EQ(node->ClassID(), kGraphNodeClass);
    MSTR className;
    node->GetClassName(className);
    EXPECT_EQ(className.str(), u"Quintaria2");
    node->DeleteMe();
}

TEST(GraphNodeThroughTheHost, ReferencesSubAnimatablesAndBlocksAsTheHostSeesThem)
{
    BitmapTex* node = CreateNode();
    ASSERT_NE(node, nullptr);
    ReferenceTarget* uvGen = node->GetReference(0);
    ReferenceTarget* texout = node->GetReference(4);
    ASSERT_NE(uvGen, nullptr);
    ASSERT_NE(texout, nullptr);
    EXPECT_EQ(uvGen->SuperClassID(), UVGEN_CLASS_ID);
    EXPECT_EQ(texout->SuperClassID(), TEXOUTPUT_CLASS_ID);
    auto* params = static_cast<IParamBlock2*>(node->GetReference(1));
    auto* presets = static_cast<IParamBlock2*>(node->GetReference(3));
    ASSERT_NE(params, nullptr);
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(params->ID(), 1);
    EXPECT_EQ(presets->ID(), 3);

    // A run-time block in slot 2, as a package load installs it.
    ClassDesc2* desc = static_cast<ClassDesc2*>(Started().plugin.FindClass(kGraphNodeClass));
    // The description lives on this stack frame and is given no class. The lookup below shows that
    // the class knows it by id once the block is in place.
    ParamBlockDesc2 dynamicDesc(3000, u"DynamicParamRollup", 0, nullptr, 0x4020, p_end);
    IParamBlock2* dynamic = CreateParameterBlock2(&dynamicDesc, node);
    node->ReplaceReference(2, dynamic);
    EXPECT_EQ(desc->GetParamBlockDescByID(3000), &dynamicDesc);

    EXPECT_EQ(node->NumRefs(), 5);
    EXPECT_EQ(node->NumSubs(), 5);
    // Only the blocks in slots 1 to 3 count here, although GetParamBlock also answers 0 and 4 with
    // the blocks of the coordinates and the output.
    EXPECT_EQ(node->NumParamBlocks(), 3);
    struct Row {
        int index;
        ReferenceTarget* reference;
        Animatable* subAnim;
        std::u16string name;
        IParamBlock2* block;
    };
    // Indices 5, 7 and 14 reach the run-time block as reference and block but have no
    // sub-animatable or name; 15, 3000 and 3005 have both. Negative indices give nothing, yet
    // SubNumToRefNum returns them unchanged.
    const Row rows[] = {
        {0, uvGen, uvGen, u"coords", uvGen->GetParamBlock(0)},
        {1, params, params, u"Parameters", params},
        {2, dynamic, dynamic, u"Quintaria Tweaks", dynamic},
        {3, presets, presets, u"Quintaria Presets", presets},
        {4, texout, texout, u"Quintaria Output Settings", texout->GetParamBlock(0)},
        {5, dynamic, nullptr, u"", dynamic},
        {7, dynamic, nullptr, u"", dynamic},
        {14, dynamic, nullptr, u"", dynamic},
        {15, dynamic, dynamic, u"Quintaria Tweaks", dynamic},
        {3000, dynamic, dynamic, u"Quintaria Tweaks", dynamic},
        {3005, dynamic, dynamic, u"Quintaria Tweaks", dynamic},
        {-1, nullptr, nullptr, u"", nullptr},
        {-3000, nullptr, nullptr, u"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(node->GetReference(row.index), row.reference);
        EXPECT_EQ(node->SubAnim(row.index), row.subAnim);
        EXPECT_EQ(Name(node, row.index), row.name);
        EXPECT_EQ(node->SubNumToRefNum(row.index), row.index);
        EXPECT_EQ(node->GetParamBlockByID(static_cast<short>(row.index)), row.block);
        EXPECT_EQ(node->GetParamBlock(row.index), row.block);
    }
    // Row 0 compared against this pointer, and two nulls would have matched as well.
    ASSERT_NE(uvGen->GetParamBlock(0), nullptr);
    // The argument is a 16-bit number: 65536 + 1 is block 1.
    EXPECT_EQ(node->GetParamBlock(65537), params);
    // The node goes first, while the description its block was built from still exists; the class
    // then drops its pointer before the local goes out of scope.
    node->DeleteMe();
    desc->RemoveParamBlockDesc(&dynamicDesc);
}

TEST(GraphNodeThroughTheHost, ADeletedNodeLeavesNoHandleNotificationOrQueueEntryBehind)
{
    Started();
    // Counted before the node exists, so registrations held by others do not disturb the
    // comparison.
    int before = HostControl::NotificationRegistrationCount(NOTIFY_NODE_COLOR_SPACE_CHANGED);
    BitmapTex* node = CreateNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(HostControl::NotificationRegistrationCount(NOTIFY_NODE_COLOR_SPACE_CHANGED), before + 1);
    // The handle can still be looked up after the deletion, when the node pointer may no longer be
    // used.
    AnimHandle handle = Animatable::GetHandleByAnim(node);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(Animatable::GetAnimByHandle(handle), static_cast<Animatable*>(node));
    node->DeleteThis();
    EXPECT_EQ(Animatable::GetAnimByHandle(handle), nullptr);
    EXPECT_EQ(HostControl::NotificationRegistrationCount(NOTIFY_NODE_COLOR_SPACE_CHANGED), before);
    // The colour notification reaches no deleted node.
    BroadcastNotification(NOTIFY_NODE_COLOR_SPACE_CHANGED);
}

} // namespace
