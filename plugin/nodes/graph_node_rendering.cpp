// The graph texture map's side of rendering: outputs computed on the render
// thread reach it here, on the main thread.
#include "plugin/nodes/graph_node.h"

#include "framework/model/graph_instance.h"
#include "framework/model/output_instance.h"
#include "framework/model/render_result.h"
#include "plugin/core/render_service.h"
#include "plugin/nodes/output_node.h"

#include <algorithm>

namespace Zel::Max::Nodes {

void GraphNode::ApplyComputedOutput(Korvane::OutputInstance* output)
{
    // An output of another graph, or of a package loaded since, is not this
    // node's to show; it is compared by address and never touched.
    Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr) {
        return;
    }
    const auto& outputs = graph->outputs();
    if (std::find(outputs.begin(), outputs.end(), output) == outputs.end() || !output->enabled()) {
        return;
    }
    // The output texture map that shows the output takes the image in; the
    // result is destroyed when it goes out of scope.
    Korvane::RenderResultPtr result = output->takeResult();
    OutputNode* map = OutputNodeFromOutputInstance(output);
    if (result != nullptr && map != nullptr) {
        ApplyComputedImage(*map, *result);
    }
}

void GraphNode::QueueGraphNodeRender()
{
    if (Korvane::GraphInstance* graph = GetCurrentGraphInstance()) {
        GetRenderService().QueueGraphRender(*graph);
    }
}

} // namespace Zel::Max::Nodes
