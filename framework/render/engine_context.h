// One engine context of an engine instance: the engine object on which the
// callbacks are registered and through which output textures go back.
// Destroying it releases the engine's context.
#pragma once

#include "framework/render/engine_api.h"

namespace Korvane::Details {

class EngineInstance;

class EngineContext {
public:
    explicit EngineContext(EngineInstance* owner) : engineInstance(owner) {}
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    EngineInstance* engineInstance;
    // Null when the engine made none.
    EngineContextPtr engineContext = nullptr;
};

} // namespace Korvane::Details
