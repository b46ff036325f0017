// The parameter accessor of every parameter of a graph texture map's
// run-time block of graph inputs, through which values set by the host, by
// animation or by scripts reach the graph's inputs. One process-wide object
// without fields.
#pragma once

#include <iparamb2.h>

namespace Zel::Max::Attributes {

class DynamicInputPBAccessor : public PBAccessor {
public:
    // The input's identifier without its "$" (the parameter's display
    // name); empty for an id the node's mapping lacks.
    MSTR GetLocalName(ReferenceMaker* owner, ParamID id, int tabIndex) override;
};

DynamicInputPBAccessor* GetDynamicInputPBAccessor();

} // namespace Zel::Max::Attributes
