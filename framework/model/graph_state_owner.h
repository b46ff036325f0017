// What a graph instance needs of whoever keeps render state for it: the
// renderer's graph state map derives from this and registers itself with a
// graph instance (GraphInstance::registerStateMap) when it creates that
// instance's render state, and unregisters when it is cleared or destroyed.
// The instance's destructor asks every registered owner to forget it, so the
// renderer never keeps state for an instance that is gone. The model owns
// this interface so that it needs nothing of the render bridge.
#pragma once

#include <cstdint>

namespace Korvane::Details {

class GraphStateOwner {
public:
    virtual ~GraphStateOwner() = default;

    // Erases the render state kept for that graph instance and drops the
    // map's share of it. Called by the graph instance's destructor, before
    // its output and input instances are destroyed.
    virtual void forget(std::uint32_t graphInstanceUid) = 0;

protected:
    GraphStateOwner() = default;
    GraphStateOwner(const GraphStateOwner&) = default;
    GraphStateOwner& operator=(const GraphStateOwner&) = default;
};

} // namespace Korvane::Details
