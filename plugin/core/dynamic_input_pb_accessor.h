// The parameter accessor of every parameter of a graph texture map's
// run-time block of graph inputs, through which values set by the host, by
// animation or by scripts reach the graph's inputs. One process-wide object
// without fields.
#pragma once

#include <iparamb2.h>

namespace Zel::Max::Nodes {
class GraphNode;
}

namespace Zel::Max::Attributes {

class DynamicInputPBAccessor : public PBAccessor {
public:
    // A read at a new time renders the owner's outputs once, synchronously
    // (not while it loads); the value itself is the block's.
    void Get(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
    // Text parameters hand their text to the node's parameter manager; a
    // texture map set on an image input's parameter is rendered into an
    // image at the graph's output size (limited to the sizes the output
    // settings offer) that the input takes, and a render is queued.
    void Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    // After a number, point, colour or boolean was stored (but not the
    // output size): the input of that parameter follows it at the host's
    // current time.
    void PostSet(const PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    // The input's identifier without its "$" (the parameter's display
    // name); empty for an id the node's mapping lacks.
    MSTR GetLocalName(ReferenceMaker* owner, ParamID id, int tabIndex) override;
};

DynamicInputPBAccessor* GetDynamicInputPBAccessor();

// Renders the texture map into an image at the node's output size (limited
// to the sizes the output settings offer), gives it to the image input of
// parameter id and queues a render: what a texture map set on an image
// input's parameter does, also used once a loaded scene has its maps back.
void SetImageInputFromTexmap(Nodes::GraphNode& node, ParamID id, Texmap& map);

} // namespace Zel::Max::Attributes
