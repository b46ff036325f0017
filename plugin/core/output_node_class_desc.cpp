/*
 * Creates output texture maps for the host through one shared descriptor.
 */
#include "plugin/core/output_node_class_desc.h"

#include "plugin/core/string_ids.h"
#include "plugin/nodes/output_node.h"

#include <new>

namespace Zel::Max::Attributes {

OutputNodeClassDesc::OutputNodeClassDesc() : TexmapClassDesc(IDS_OUTPUT_NODE_CLASS_NAME, IDS_CATEGORY_MATERIALS) {}

void* OutputNodeClassDesc::Create(BOOL)
{
    auto* node = new (std::nothrow) Nodes::OutputNode();
    // The void pointer must carry the Animatable address, which can differ from the node's own; a
    // failed allocation gives null.
    return node != nullptr ? static_cast<Animatable*>(node) : nullptr;
}

OutputNodeClassDesc* GetOutputNodeClassDesc()
{
    static OutputNodeClassDesc desc;
    return &desc;
}

} // namespace Zel::Max::Attributes
