/*
 * Forwards the public calls to the implementation object, so the header needs only a forward
 * declaration of it. Graphs go into the run being built, a start puts that run into the queue, and
 * the waits, aborts and queries act on what has been queued.
 */
#include "framework/render/renderer.h"

#include "framework/render/renderer_impl.h"

namespace Korvane {

Renderer::Renderer(const RenderBudget& budget, HMODULE engineModule)
    : impl_(Details::newObject<Details::RendererImpl>(budget, engineModule))
{
}

// Defined here because the owning pointer needs the complete implementation type to delete it.
Renderer::~Renderer() = default;

bool Renderer::enqueueGraph(GraphInstance& instance) { return impl_->enqueueGraph(instance); }

void Renderer::enqueueGraphs(const Vector<std::shared_ptr<GraphInstance>>& instances)
{
    for (const std::shared_ptr<GraphInstance>& instance : instances) {
        // Empty pointers are skipped, and whether a graph requested an output is not reported
        // back.
        if (instance) {
            impl_->enqueueGraph(*instance);
        }
    }
}

std::uint32_t Renderer::startRun(std::uint32_t flags, std::uint64_t userData)
{
    return impl_->startRun(flags, userData);
}

bool Renderer::abortRun(std::uint32_t runUid) { return impl_->abortRun(runUid); }

// Uid 0 stands for the whole chain from the current run on, not for a single run.
bool Renderer::abortAll() { return impl_->abortRun(0); }

bool Renderer::isRunQueued(std::uint32_t runUid) { return impl_->isRunQueued(runUid); }

void Renderer::waitUntilIdle() { impl_->waitUntilIdle(); }

void Renderer::pauseRendering() { impl_->pauseRendering(); }

void Renderer::continueRendering() { impl_->continueRendering(); }

bool Renderer::applyBudget(const RenderBudget& budget) { return impl_->applyBudget(budget); }

void Renderer::attachCallbacks(RenderCallbacks* callbacks) { impl_->attachCallbacks(callbacks); }

bool Renderer::replaceEngineModule(HMODULE engineModule) { return impl_->replaceEngineModule(engineModule); }

EngineVersionRecord& Renderer::queryEngineVersion(EngineVersionRecord& out) { return impl_->queryEngineVersion(out); }

void Renderer::reapplyGraphicsStates() { impl_->reapplyGraphicsStates(); }

} // namespace Korvane
