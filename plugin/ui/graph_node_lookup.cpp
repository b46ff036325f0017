/*
 * Translates between graph nodes and anim handles, so that callers can keep a number instead of a
 * pointer.
 */
#include "plugin/ui/graph_node_lookup.h"

#include "plugin/nodes/graph_node.h"

namespace Zel::Max::UI {

Nodes::GraphNode* GraphNodeByHandle(AnimHandle handle)
{
    if (handle == 0) {
        return nullptr;
    }
    Animatable* anim = Animatable::GetAnimByHandle(handle);
    // The casts are unchecked, so the handle must be that of a graph node; a null result stays
    // null through them.
    return static_cast<Nodes::GraphNode*>(static_cast<BitmapTex*>(static_cast<Texmap*>(
        static_cast<MtlBase*>(static_cast<ReferenceTarget*>(static_cast<ReferenceMaker*>(anim))))));
}

AnimHandle CurrentGraphNodeHandle(Nodes::GraphNode* node)
{
    if (node == nullptr) {
        return 0;
    }
    Nodes::GraphNode* owner = Nodes::GraphNode::GraphNodeFromGraphInstance(node->GetCurrentGraphInstance());
    return owner != nullptr ? Animatable::GetHandleByAnim(owner) : 0;
}

} // namespace Zel::Max::UI
