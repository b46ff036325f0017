// The plug-in's render callbacks: each computed output is handed to the
// host's main thread, where the graph texture map that owns it (found again
// by anim handle) applies it and the render service starts the next run.
// The end of every run is handed over too, so requests that gathered while
// it computed go out even when none of its outputs reached the main thread
// after it had ended (a run that delivered nothing, or whose last delivery
// ran on the main thread before the run was marked finished).
#pragma once

#include "framework/render/render_callbacks.h"

namespace Zel::Max::Core {

class RenderCallbacks : public Korvane::RenderCallbacks {
public:
    // Render thread: posts a main-thread task with the output and the anim
    // handle the graph instance carries as its user data. Touches no scene
    // object and never waits.
    void outputComputed(std::uint32_t runUid, std::uint64_t userData, const Korvane::GraphInstance* graph,
                        Korvane::OutputInstance* output) override;
    // Render thread: posts a main-thread task that starts a run for the
    // pending requests when possible. Never waits.
    void runFinished(std::uint32_t runUid, std::uint64_t userData) override;
};

} // namespace Zel::Max::Core
