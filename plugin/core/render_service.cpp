#include "plugin/core/render_service.h"

#include "framework/base/aligned_allocator.h"
#include "framework/model/graph_instance.h"
#include "framework/model/output_instance.h"
#include "framework/render/render_budget.h"
#include "plugin/core/render_callbacks.h"

#include <algorithm>

namespace Zel::Max {

namespace {

// Flags of the service's asynchronous runs: asynchronous, replacing the runs
// queued behind the computing one (without what the new run requests),
// going first, and leaving the computing run alone.
constexpr std::uint32_t kAsynchronousRunFlags = 15;
// Largest intermediate node size handed to the engine, as a base-2 logarithm.
constexpr std::uint64_t kMaxNodeSizeLog2 = 15;

HMODULE theEngineModule = nullptr;

} // namespace

RenderService::RenderService()
    : settings_(*GetRendererSettings()),
      // Renderer and reference counts in one allocation through the
      // framework's allocation hooks.
      renderer_(Korvane::Details::makeShared<Korvane::Renderer>(
          Korvane::RenderBudget {settings_.memory << 20, settings_.coreCount, kMaxNodeSizeLog2}, theEngineModule))
{
}

RenderService::~RenderService() = default;

void RenderService::QueueGraphRender(Korvane::GraphInstance& instance)
{
    if (std::find(pending_.begin(), pending_.end(), &instance) == pending_.end()) {
        pending_.push_back(&instance);
    }
    StartRun();
}

void RenderService::RenderPendingGraphs() { StartRun(); }

void RenderService::CancelGraphRender(Korvane::GraphInstance& instance)
{
    pending_.erase(std::remove(pending_.begin(), pending_.end(), &instance), pending_.end());
    const bool inFlight = renderer_->isRunQueued(lastRunUid_);
    renderer_->abortAll();
    renderer_->waitUntilIdle();
    if (!inFlight) {
        return;
    }
    // The abort left the outputs the run did not deliver dirty; the other
    // graphs it rendered still want them.
    for (Korvane::GraphInstance* other : running_) {
        const auto& outputs = other->outputs();
        const bool undelivered = std::any_of(outputs.begin(), outputs.end(), [](const Korvane::OutputInstance* output) {
            return output->enabled() && output->dirty();
        });
        if (other != &instance && undelivered &&
            std::find(pending_.begin(), pending_.end(), other) == pending_.end()) {
            pending_.push_back(other);
        }
    }
}

void RenderService::ForgetGraph(const Korvane::GraphInstance& instance)
{
    pending_.erase(std::remove(pending_.begin(), pending_.end(), &instance), pending_.end());
    const auto running = std::find(running_.begin(), running_.end(), &instance);
    if (running == running_.end()) {
        return;
    }
    running_.erase(running);
    if (renderer_->isRunQueued(lastRunUid_)) {
        renderer_->waitUntilIdle();
    }
}

void RenderService::StartRun()
{
    // Every run created from now on reports its outputs to the plug-in.
    renderer_->attachCallbacks(GetRenderCallbacks());
    if (pending_.empty()) {
        return;
    }
    // The previous asynchronous run is still queued or computing: the
    // pending instances wait for its first output to reach the main thread.
    if (renderer_->isRunQueued(lastRunUid_)) {
        return;
    }
    lastRunUid_ = 0;
    running_.assign(pending_.begin(), pending_.end());
    for (Korvane::GraphInstance* instance : pending_) {
        renderer_->enqueueGraph(*instance);
    }
    // 0 when none of them requested an output; the set is cleared all the same.
    lastRunUid_ = renderer_->startRun(kAsynchronousRunFlags, 0);
    pending_.clear();
}

RenderService& GetRenderService()
{
    if (theRenderService == nullptr) {
        theRenderService = std::make_unique<RenderService>();
    }
    return *theRenderService;
}

Korvane::Renderer& GetRenderer() { return GetRenderService().GetRenderer(); }

void RenderPendingGraphs()
{
    if (theRenderService != nullptr) {
        theRenderService->RenderPendingGraphs();
    }
}

void ForgetGraph(const Korvane::GraphInstance& instance)
{
    if (theRenderService != nullptr) {
        theRenderService->ForgetGraph(instance);
    }
}

void DestroyRenderService()
{
    std::unique_ptr<RenderService> service = std::move(theRenderService);
    service.reset();
}

void SetEngineModule(HMODULE module) { theEngineModule = module; }

HMODULE GetEngineModule() { return theEngineModule; }

} // namespace Zel::Max
