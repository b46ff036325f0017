#include "plugin/nodes/output_node.h"

#include "plugin/core/output_node_class_desc.h"

namespace Zel::Max::Nodes {

Class_ID OutputNode::ClassID() { return Attributes::kOutputNodeClassId; }

} // namespace Zel::Max::Nodes
