/*
 * Connects host notifications to two static records: a mutex-guarded list of nodes awaiting a
 * rebuild, and the default package path. Nodes are queued during a load, and the first post-load
 * notification to arrive rebuilds them and empties the list, so later ones find nothing left. Each
 * registration is guarded by an atomic value.
 */
#include "plugin/core/scene_notifications.h"

#include "plugin/core/graph_node_class_desc.h"
#include "plugin/nodes/graph_node.h"

#include <IPathConfigMgr.h>
#include <iparamb2.h>
#include <notify.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace Zel::Max {

namespace {

// The parameter of "params" that holds the package path.
constexpr ParamID kPackagePathParam = 2;
constexpr const MCHAR* kDefaultPackageLeaf = u"\\sceneassets\\images\\material.qntar";

std::atomic<int> sceneLoadRegistered {0};

void OnFilePreOpen(void*, NotifyInfo*) { Attributes::RemoveDynamicParamBlockDescs(); }

void RebuildQueuedParamBlocks(void* param, NotifyInfo*)
{
    auto* list = static_cast<ParamBlockRebuildList*>(param);
    // The lock is held through all rebuilds and is not recursive, so RebuildParamBlockAfterLoad
    // must not queue or remove nodes on this thread.
    std::lock_guard lock(list->mutex);
    for (Nodes::GraphNode* node : list->nodes) {
        node->RebuildParamBlockAfterLoad();
    }
    list->nodes.clear();
}

void OnProjectFolderChanged(void* param, NotifyInfo*)
{
    auto* record = static_cast<DefaultPackagePathRecord*>(param);
    MaxSDK::Util::Path path = GetProjectFolder();
    path.Append(MaxSDK::Util::Path(kDefaultPackageLeaf)).Normalize();
    record->lastPath = path;
    MCHAR* copy = _wcsdup(path.GetCStr());
    // The descriptor gets the new copy before the old one is freed, so it is not left holding
    // released text. It is null once unregistered, and then only the record is updated.
    if (ParamBlockDesc2* desc = record->desc.load()) {
        desc->SetInitFile(kPackagePathParam, copy);
    }
    std::free(record->initFile);
    record->initFile = copy;
}

constexpr int kRebuildCodes[] = {NOTIFY_FILE_POST_OPEN, NOTIFY_POST_SCENE_DATA_LOADED, NOTIFY_POST_IMPORT};

} // namespace

DefaultPackagePathRecord::~DefaultPackagePathRecord() { std::free(initFile); }

void RegisterSceneLoadNotifications()
{
    int expected = 0;
    // Only the caller that changes 0 to 1 registers, so repeated calls add no second set of
    // callbacks.
    if (!sceneLoadRegistered.compare_exchange_strong(expected, 1)) {
        return;
    }
    RegisterNotification(OnFilePreOpen, &sceneLoadRegistered, NOTIFY_FILE_PRE_OPEN);
    for (int code : kRebuildCodes) {
        RegisterNotification(RebuildQueuedParamBlocks, &theParamBlockRebuildList, code);
    }
}

void UnRegisterSceneLoadNotifications()
{
    int expected = 1;
    if (!sceneLoadRegistered.compare_exchange_strong(expected, 0)) {
        return;
    }
    // The callback and parameter must match those given at registration for the host to find the
    // entry.
    UnRegisterNotification(OnFilePreOpen, &sceneLoadRegistered, NOTIFY_FILE_PRE_OPEN);
    for (int code : kRebuildCodes) {
        UnRegisterNotification(RebuildQueuedParamBlocks, &theParamBlockRebuildList, code);
    }
}

bool RegisterProjectFolderNotification(ParamBlockDesc2* paramsDesc)
{
    ParamBlockDesc2* none = nullptr;
    // The exchange succeeds only while no descriptor is stored, so a second descriptor never
    // replaces the first.
    if (!theDefaultPackagePathRecord.desc.compare_exchange_strong(none, paramsDesc)) {
        return false;
    }
    RegisterNotification(OnProjectFolderChanged, &theDefaultPackagePathRecord, NOTIFY_PROJECT_FOLDER_CHANGED);
    return true;
}

bool UnRegisterProjectFolderNotification()
{
    // Cleared first, so a callback arriving before the removal skips the descriptor.
    theDefaultPackagePathRecord.desc.store(nullptr);
    UnRegisterNotification(OnProjectFolderChanged, &theDefaultPackagePathRecord, NOTIFY_PROJECT_FOLDER_CHANGED);
    return true;
}

void QueueParamBlockRebuild(Nodes::GraphNode* node)
{
    if (node == nullptr) {
        return;
    }
    std::lock_guard lock(theParamBlockRebuildList.mutex);
    // Duplicates are not filtered: a node queued twice is rebuilt twice.
    theParamBlockRebuildList.nodes.push_back(node);
}

void RemoveQueuedParamBlockRebuild(Nodes::GraphNode* node)
{
    std::lock_guard lock(theParamBlockRebuildList.mutex);
    // Removes every entry for the node, so no pointer to it stays behind for the later rebuild.
    std::erase(theParamBlockRebuildList.nodes, node);
}

std::vector<Nodes::GraphNode*> QueuedParamBlockRebuilds()
{
    std::lock_guard lock(theParamBlockRebuildList.mutex);
    // Returns a copy made under the lock, so callers can walk it while the queue changes.
    return theParamBlockRebuildList.nodes;
}

MaxSDK::Util::Path GetProjectFolder() { return IPathConfigMgr::GetPathConfigMgr()->GetCurrentProjectFolder(); }

} // namespace Zel::Max
