/*
 * Default bodies for a host that overrides just the callbacks it cares about; the refusal in
 * startRenderLoop leaves the renderer to launch its own thread.
 */
#include "framework/render/render_callbacks.h"

namespace Korvane {

RenderCallbacks::~RenderCallbacks() = default;

void RenderCallbacks::outputComputed(std::uint32_t, std::uint64_t, const GraphInstance*, OutputInstance*) {}

void RenderCallbacks::runFinished(std::uint32_t, std::uint64_t) {}

bool RenderCallbacks::startRenderLoop(RenderLoopFunction, Details::RendererImpl*) { return false; }

void RenderCallbacks::describePlatform(std::uint32_t, EnginePlatformDescription&) {}

void RenderCallbacks::renderStageChanged(std::int32_t) {}

} // namespace Korvane
