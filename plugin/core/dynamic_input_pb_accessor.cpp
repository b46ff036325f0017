#include "plugin/core/dynamic_input_pb_accessor.h"

#include "plugin/nodes/graph_node.h"

namespace Zel::Max::Attributes {

namespace {
DynamicInputPBAccessor theDynamicInputPBAccessor;
} // namespace

DynamicInputPBAccessor* GetDynamicInputPBAccessor() { return &theDynamicInputPBAccessor; }

MSTR DynamicInputPBAccessor::GetLocalName(ReferenceMaker* owner, ParamID id, int)
{
    auto* node = owner != nullptr ? dynamic_cast<Nodes::GraphNode*>(owner) : nullptr;
    if (node == nullptr) {
        return MSTR();
    }
    const auto& records = node->GetParamManager().GetParamRecords();
    auto found = records.find(id);
    if (found == records.end() || found->second == nullptr || found->second->identifier == nullptr) {
        return MSTR();
    }
    return *found->second->identifier;
}

} // namespace Zel::Max::Attributes
