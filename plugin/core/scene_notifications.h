// Host notifications that keep the graph texture map's run-time parameter
// blocks consistent across scene loads (9 drops them before a file opens;
// 10, 25 and 267 rebuild those of the nodes the load queued) and keep the
// default package path in step with the project folder (261).
#pragma once

#include <Path.h>

#include <atomic>
#include <mutex>
#include <vector>

class ParamBlockDesc2;

namespace Zel::Max {

namespace Nodes {
class GraphNode;
}

// The default package path offered to file dialogs of new graph texture maps.
struct DefaultPackagePathRecord {
    DefaultPackagePathRecord() = default;
    DefaultPackagePathRecord(const DefaultPackagePathRecord&) = delete;
    DefaultPackagePathRecord& operator=(const DefaultPackagePathRecord&) = delete;
    ~DefaultPackagePathRecord();

    // The "params" descriptor served; null while the notification is not
    // registered (it is the registration flag).
    std::atomic<ParamBlockDesc2*> desc {nullptr};
    MaxSDK::Util::Path lastPath;
    // The heap copy of lastPath's text given to the descriptor as initial file.
    MCHAR* initFile = nullptr;
};

// Nodes whose run-time blocks are rebuilt once the scene has loaded.
struct ParamBlockRebuildList {
    std::vector<Nodes::GraphNode*> nodes; // not owned
    std::mutex mutex;
};

// Static objects (see static_objects.cpp).
extern DefaultPackagePathRecord theDefaultPackagePathRecord;
extern ParamBlockRebuildList theParamBlockRebuildList;

// Registers 9, then 10, 267 and 25, once; unregistering takes them down once.
void RegisterSceneLoadNotifications();
void UnRegisterSceneLoadNotifications();
// Registers 261 for the "params" descriptor; false when one is registered.
bool RegisterProjectFolderNotification(ParamBlockDesc2* paramsDesc);
bool UnRegisterProjectFolderNotification();

// Queues a node for the rebuild after the load; null is ignored.
void QueueParamBlockRebuild(Nodes::GraphNode* node);
// Takes a node out of the queue (a node being destroyed).
void RemoveQueuedParamBlockRebuild(Nodes::GraphNode* node);
// The queued nodes, in the order queued.
std::vector<Nodes::GraphNode*> QueuedParamBlockRebuilds();

// The host's current project folder.
MaxSDK::Util::Path GetProjectFolder();

} // namespace Zel::Max
