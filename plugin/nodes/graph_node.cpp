#include "plugin/nodes/graph_node.h"

#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/scene_notifications.h"

namespace Zel::Max::Nodes {

GraphNode::GraphNode() { Attributes::GetGraphNodeClassDesc()->MakeAutoParamBlocks(this); }

GraphNode::~GraphNode()
{
    // A node queued for the rebuild after a scene load must not be reached
    // once it is gone.
    RemoveQueuedParamBlockRebuild(this);
    DeleteAllRefsFromMe();
}

Class_ID GraphNode::ClassID() { return Attributes::kGraphNodeClassId; }

RefTargetHandle GraphNode::GetReference(int i)
{
    switch (i) {
    case kParamsRefNo:
        return params_;
    case kPresetsRefNo:
        return presets_;
    default:
        return nullptr;
    }
}

void GraphNode::SetReference(int i, RefTargetHandle target)
{
    if (i == kParamsRefNo) {
        params_ = static_cast<IParamBlock2*>(target);
    } else if (i == kPresetsRefNo) {
        presets_ = static_cast<IParamBlock2*>(target);
    }
}

IParamBlock2* GraphNode::GetParamBlock(int i)
{
    switch (i) {
    case 0:
        return params_;
    case 1:
        return presets_;
    default:
        return nullptr;
    }
}

IParamBlock2* GraphNode::GetParamBlockByID(short id)
{
    if (params_ != nullptr && params_->ID() == id) {
        return params_;
    }
    if (presets_ != nullptr && presets_->ID() == id) {
        return presets_;
    }
    return nullptr;
}

} // namespace Zel::Max::Nodes
