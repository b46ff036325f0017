#include "plugin/core/render_callbacks.h"

#include "framework/model/graph_instance.h"
#include "plugin/core/main_thread_task_functor.h"
#include "plugin/core/render_service.h"
#include "plugin/nodes/graph_node.h"

#include <Animatable.h>

namespace Zel::Max::Core {

void RenderCallbacks::outputComputed(std::uint32_t, std::uint64_t, const Korvane::GraphInstance* graph,
                                     Korvane::OutputInstance* output)
{
    if (graph == nullptr) {
        return;
    }
    // The graph instance carries its node's anim handle. The node itself is
    // not looked at here: the main thread may delete it at any moment, and
    // only the main thread may look it up.
    const AnimHandle handle = static_cast<AnimHandle>(graph->userData());
    Util::PostToMainThread([handle, output] {
        // A node that is gone, or reloading its package, gets nothing, and
        // no run is started for it; the output is not touched then.
        auto* node = dynamic_cast<Nodes::GraphNode*>(Animatable::GetAnimByHandle(handle));
        if (node == nullptr || node->IsLoading()) {
            return;
        }
        node->ApplyComputedOutput(output);
        RenderPendingGraphs();
    });
}

void RenderCallbacks::runFinished(std::uint32_t, std::uint64_t)
{
    // The run is marked finished before this call, so on the main thread
    // the service no longer counts it as in flight.
    Util::PostToMainThread([] { RenderPendingGraphs(); });
}

} // namespace Zel::Max::Core

namespace Zel::Max {

Korvane::RenderCallbacks* GetRenderCallbacks()
{
    static Core::RenderCallbacks callbacks;
    return &callbacks;
}

} // namespace Zel::Max
