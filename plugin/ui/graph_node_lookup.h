// The graph texture maps that panels and their posted tasks edit are named by
// anim handle, so a panel outliving its node, or a task running after the
// node was deleted, finds nothing instead of a freed object.
#pragma once

#include <Animatable.h>

namespace Zel::Max::Nodes {
class GraphNode;
}

namespace Zel::Max::UI {

// The node with that handle; null for 0 or when the node is gone.
Nodes::GraphNode* GraphNodeByHandle(AnimHandle handle);
// The handle of the node that owns the node's current graph (the node the
// panels act on); 0 when the node is null or has no current graph.
AnimHandle CurrentGraphNodeHandle(Nodes::GraphNode* node);

} // namespace Zel::Max::UI
