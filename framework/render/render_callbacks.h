// How the host hears from the renderer: computed outputs, finished runs and
// render stages; how it describes its platform to the engine; and how it
// may run the render loop on a thread of its own. The framework only calls
// these; every body here does nothing.
#pragma once

#include "framework/render/engine_api.h"

#include <cstdint>

namespace Korvane {

class GraphInstance;
class OutputInstance;

namespace Details {
class RendererImpl;
}

class RenderCallbacks {
public:
    using RenderLoopFunction = void (*)(Details::RendererImpl* renderer);

    virtual ~RenderCallbacks();

    // On the thread the engine reports on (inside the engine start on the
    // render thread), after the result is in the output's token.
    virtual void outputComputed(std::uint32_t runUid, std::uint64_t userData, const GraphInstance* graph,
                                OutputInstance* output);
    // Render thread: the run has finished.
    virtual void runFinished(std::uint32_t runUid, std::uint64_t userData);
    // Caller thread, whenever a render loop must be launched: true when the
    // host took `loop` and will call it once with `renderer` on a thread of
    // its own; false lets the renderer start its own thread.
    virtual bool startRenderLoop(RenderLoopFunction loop, Details::RendererImpl* renderer);
    // Render thread, when the engine context is made: may fill the zeroed
    // description handed to the engine.
    virtual void describePlatform(std::uint32_t platformId, EnginePlatformDescription& description);
    // Render thread: 0 before and 1 after a binary rebuild, 2 before and 3
    // after an engine start.
    virtual void renderStageChanged(std::int32_t stage);
};

} // namespace Korvane
