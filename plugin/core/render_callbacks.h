// The plug-in's render callbacks: each computed output is handed to the
// host's main thread, where the graph texture map that owns it (found again
// by anim handle) applies it and the render service starts the next run.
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
};

} // namespace Zel::Max::Core
