/*
 * Turns the dirty outputs of a graph instance into render requests and, if there are some,
 * captures what changed since the last push. The token of a request is shared with its output
 * instance, which is how the push can later tell whether results are still due.
 */
#include "framework/render/graph_push.h"

#include "framework/model/graph_instance.h"
#include "framework/model/output_instance.h"
#include "framework/render/graph_state.h"

#include <algorithm>

namespace Korvane::Details {

GraphPush::GraphPush(GraphState& graphState, GraphInstance& instance) : state(&graphState), instanceUid(instance.uid())
{
    const auto& outputs = instance.outputs();
    requests.reserve(outputs.size());
    for (std::uint32_t position = 0; position < outputs.size(); ++position) {
        OutputInstance* output = outputs[position];
        // The order matters: a disabled output is skipped before takeDirty(), so its dirty flag is
        // kept for a push after it is enabled.
        if (!output->enabled() || !output->takeDirty()) {
            continue;
        }
        OutputRequest& request = requests.emplace_back();
        request.position = position;
        request.valueType = static_cast<std::uint32_t>(output->desc()->valueType);
        request.hint = output->requested() ? 1 : 0;
        request.token = makeShared<RenderToken>();
        request.instance = &instance;
        request.output = output;
        output->queueToken(request.token);
    }
    // Without requests the changes are neither consumed nor stored, so a later push still finds
    // them. The list is built before it is applied because it compares against the state and
    // records the old values.
    if (!requests.empty()) {
        changes.build(graphState, instance);
        graphState.applyChanges(changes);
    }
}

// The state is not updated here; the copied changes are only carried along.
GraphPush::GraphPush(GraphState* graphState, std::uint32_t instance, const InputChangeList& copiedChanges)
    : state(graphState), instanceUid(instance), changes(copiedChanges)
{
}

// False when there are no requests, as for a copy.
bool GraphPush::hasPendingRequest() const
{
    return std::any_of(requests.begin(), requests.end(),
                       [](const OutputRequest& request) { return !request.token->computed(); });
}

} // namespace Korvane::Details
