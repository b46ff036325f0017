// The one entry point through which the system renders material graphs:
// callers enqueue graph instances into the run being built, start the run
// (synchronously or not), and take the results from the output instances.
// A thin facade over RendererImpl; every operation comes from one thread.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/render/engine_api.h"
#include "framework/render/render_budget.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace Korvane {

class GraphInstance;
class RenderCallbacks;

namespace Details {
class RendererImpl;
}

class Renderer {
public:
    Renderer(const RenderBudget& budget, HMODULE engineModule);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // True when the graph requests at least one output.
    bool enqueueGraph(GraphInstance& instance);
    void enqueueGraphs(const Vector<std::shared_ptr<GraphInstance>>& instances);
    // Flags: 1 asynchronous, 2 copies of cancelled runs leave out what the new
    // run requests, 4 the new run goes before those copies, 8 the computing
    // run is left alone. The run's uid, or 0 when there was nothing to render.
    std::uint32_t startRun(std::uint32_t flags, std::uint64_t userData);
    bool abortRun(std::uint32_t runUid);
    bool abortAll();
    bool isRunQueued(std::uint32_t runUid);
    void waitUntilIdle();
    void pauseRendering();
    void continueRendering();
    bool applyBudget(const RenderBudget& budget);
    void attachCallbacks(RenderCallbacks* callbacks);
    bool replaceEngineModule(HMODULE engineModule);
    EngineVersionRecord& queryEngineVersion(EngineVersionRecord& out);
    void reapplyGraphicsStates();

    Details::RendererImpl& impl() { return *impl_; }

private:
    UniquePtr<Details::RendererImpl> impl_;
};

} // namespace Korvane
