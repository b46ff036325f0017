// The process-wide render service: it owns the framework's renderer,
// collects the graph instances that asked for an asynchronous render and
// keeps at most one asynchronous run of its own queued or computing.
// Requests made meanwhile gather in the pending set (one entry per graph
// instance however often it asked) and go out together in the next run,
// which starts when a computed output of the running run, or the news of
// its end, has reached the main thread. Main thread only; nothing here
// takes a lock.
#pragma once

#include "framework/render/renderer.h"
#include "plugin/core/renderer_settings.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Korvane {
class GraphInstance;
class RenderCallbacks;
} // namespace Korvane

namespace Zel::Max {

class RenderService {
public:
    // Copies the settings and creates the renderer with the budget they give
    // and the engine module handed over at start-up.
    RenderService();
    ~RenderService();
    RenderService(const RenderService&) = delete;
    RenderService& operator=(const RenderService&) = delete;

    Korvane::Renderer& GetRenderer() { return *renderer_; }

    // Adds the instance to the pending set, then starts a run when possible.
    void QueueGraphRender(Korvane::GraphInstance& instance);
    // Starts a run for the pending set when possible.
    void RenderPendingGraphs();
    // Takes the instance out of the pending set, cancels every run and
    // waits until the renderer is idle. The other instances of this
    // service's cancelled run that were left with outputs to compute go
    // back into the pending set; the cancelled run's end sends them.
    void CancelGraphRender(Korvane::GraphInstance& instance);
    // The instance's owner is going away: it leaves the pending set and the
    // instances of the last run (no cancel), and when the run in flight
    // renders it, the renderer is let finish that run first, since the
    // render thread reads an instance while it computes it.
    void ForgetGraph(const Korvane::GraphInstance& instance);

    const RendererSettings& Settings() const { return settings_; }
    const std::vector<Korvane::GraphInstance*>& PendingGraphs() const { return pending_; }
    std::uint32_t LastRunUid() const { return lastRunUid_; }

private:
    void StartRun();

    RendererSettings settings_;
    std::shared_ptr<Korvane::Renderer> renderer_;
    // In the order of the requests, each instance at most once (not owned).
    std::vector<Korvane::GraphInstance*> pending_;
    // The instances the last run was started with and that still exist
    // (not owned).
    std::vector<Korvane::GraphInstance*> running_;
    // The last asynchronous run this service started; 0 for none.
    std::uint32_t lastRunUid_ = 0;
};

// The process-wide service (a static object of the plug-in): empty until the
// first render request, emptied by DestroyRenderService.
extern std::unique_ptr<RenderService> theRenderService;

// The service, created when absent.
RenderService& GetRenderService();
// The service's renderer, creating the service when absent.
Korvane::Renderer& GetRenderer();
// RenderPendingGraphs on the service; nothing when there is none.
void RenderPendingGraphs();
// ForgetGraph on the service; nothing when there is none.
void ForgetGraph(const Korvane::GraphInstance& instance);
// Deletes the service when there is one: the pending set is dropped and the
// renderer released (destroyed with its render thread when that was the
// last reference).
void DestroyRenderService();
// The engine library loaded at start-up; the service's renderer is created
// with it (null: no engine).
void SetEngineModule(HMODULE module);
HMODULE GetEngineModule();
// The plug-in's render callbacks, created on first request.
Korvane::RenderCallbacks* GetRenderCallbacks();

} // namespace Zel::Max
