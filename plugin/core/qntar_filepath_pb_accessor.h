// The parameter accessor of the package path of the "params" block, through
// which choosing a file loads the package. One process-wide object without
// fields.
#pragma once

#include <iparamb2.h>

namespace Zel::Max::Nodes {
class GraphNode;
}

namespace Zel::Max::Attributes {

class QntarFilepathPBAccessor : public PBAccessor {
public:
    // Parameter 2 reads back the node's stored package path.
    void Get(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
    // Parameter 2: loads the package the new text names.
    void Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};

QntarFilepathPBAccessor* GetQntarFilepathPBAccessor();

// Runs the shipped disconnect-outputs script for the outputs of the node's
// current graph that the temporary node's first graph lacks (by
// identifier); nothing runs when there are none.
void RunDisconnectOutputsScript(QntarFilepathPBAccessor* accessor, Nodes::GraphNode* node, Nodes::GraphNode* temporary);

} // namespace Zel::Max::Attributes
