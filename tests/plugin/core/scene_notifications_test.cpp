// The scene-load notifications and the post-load node list: registrations
// happen once, the rebuild empties the list, and a node destroyed while
// queued leaves the list.
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/scene_notifications.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/graph_node_param_blocks.h"

#include <host_controls.h>
#include <notify.h>

#include <gtest/gtest.h>

namespace {

using namespace Zel::Max;
using Nodes::GraphNode;

// The project-folder code is not in this list because it has its own register and unregister
// calls.
constexpr int kSceneCodes[] = {NOTIFY_FILE_PRE_OPEN, NOTIFY_FILE_POST_OPEN, NOTIFY_POST_SCENE_DATA_LOADED,
                               NOTIFY_POST_IMPORT};

TEST(SceneNotifications, RegisteringTwiceRegistersOnceAndUnregisteringTwiceOnce)
{
    RegisterSceneLoadNotifications();
    RegisterSceneLoadNotifications();
    // A count of 2 would mean that the second call had added another handler, which would then run
    // twice for one event.
    for (int code : kSceneCodes) {
        EXPECT_EQ(HostControl::NotificationRegistrationCount(code), 1) << code;
    }
    UnRegisterSceneLoadNotifications();
    UnRegisterSceneLoadNotifications();
    for (int code : kSceneCodes) {
        EXPECT_EQ(HostControl::NotificationRegistrationCount(code), 0) << code;
    }
}

TEST(SceneNotifications, ASecondProjectFolderDescriptorIsRefused)
{
    // This descriptor lives on the stack. The refusal leaves the record on the first descriptor,
    // so it does not point here once the test ends.
    ParamBlockDesc2 other(1, u"other", 0, nullptr, 0, p_end);
    EXPECT_TRUE(RegisterProjectFolderNotification(&Nodes::GraphNodeParamsDesc));
    EXPECT_FALSE(RegisterProjectFolderNotification(&other));
    EXPECT_EQ(theDefaultPackagePathRecord.desc.load(), &Nodes::GraphNodeParamsDesc);
    EXPECT_EQ(HostControl::NotificationRegistrationCount(NOTIFY_PROJECT_FOLDER_CHANGED), 1);
    EXPECT_TRUE(UnRegisterProjectFolderNotification());
    EXPECT_EQ(HostControl::NotificationRegistrationCount(NOTIFY_PROJECT_FOLDER_CHANGED), 0);
}

TEST(SceneNotifications, RebuildEmptiesTheListAndSkipsANodeDeletedWhileQueued)
{
    RegisterSceneLoadNotifications();
    auto* kept = new GraphNode;
    auto* deleted = new GraphNode;
    // A null node is ignored: the list checked below holds just the two real nodes, in the order
    // they were queued.
    QueueParamBlockRebuild(nullptr);
    QueueParamBlockRebuild(kept);
    QueueParamBlockRebuild(deleted);
    EXPECT_EQ(QueuedParamBlockRebuilds(), (std::vector<GraphNode*> {kept, deleted}));
    // Deletion has to take the node off the list, or the broadcast below would rebuild through a
    // freed pointer.
    deleted->DeleteMe();
    EXPECT_EQ(QueuedParamBlockRebuilds(), (std::vector<GraphNode*> {kept}));
    // Whichever of 10, 267 and 25 comes first does the work.
    BroadcastNotification(NOTIFY_POST_SCENE_DATA_LOADED);
    EXPECT_TRUE(QueuedParamBlockRebuilds().empty());
    // The list is filled again so that the second code has something to empty; otherwise the check
    // after it would pass without any work done.
    QueueParamBlockRebuild(kept);
    BroadcastNotification(NOTIFY_FILE_POST_OPEN);
    EXPECT_TRUE(QueuedParamBlockRebuilds().empty());
    kept->DeleteMe();
    UnRegisterSceneLoadNotifications();
}

TEST(SceneNotifications, FilePreOpenDetachesRunTimeBlockDescriptors)
{
    Attributes::GraphNodeClassDesc* desc = Attributes::GetGraphNodeClassDesc();
    // The class descriptor is shared by the whole test program, so this count also fails if an
    // earlier test left a block attached.
    ASSERT_EQ(desc->NumParamBlockDescs(), 3);
    // The pre-open broadcast must detach this local descriptor before the test returns, since the
    // shared class descriptor outlives it.
    ParamBlockDesc2 runTime(3000, u"DynamicParamRollup", 0, nullptr, 0, p_end);
    desc->AddParamBlockDesc(&runTime);
    // The handlers must be registered before the broadcast, as they do the detaching.
    RegisterSceneLoadNotifications();
    BroadcastNotification(NOTIFY_FILE_PRE_OPEN);
    EXPECT_EQ(desc->NumParamBlockDescs(), 3);
    // The three static descriptors must keep their places as well as their number, because callers
    // fetch them by index.
    EXPECT_EQ(desc->GetParamBlockDesc(0), &Nodes::GraphNodeParamsDesc);
    EXPECT_EQ(desc->GetParamBlockDesc(1), &Nodes::GraphNodeTweaksDesc);
    EXPECT_EQ(desc->GetParamBlockDesc(2), &Nodes::GraphNodePresetsDesc);
    UnRegisterSceneLoadNotifications();
}

} // namespace
