// What a graph instance needs of the renderer's map from graph instance uid
// to render state. The renderer's map registers itself with a graph instance
// (GraphInstance::registerStateMap) when it creates that instance's render
// state and unregisters when it is cleared or destroyed; the instance's
// destructor asks every registered map to forget it, so the renderer never
// keeps state for an instance that is gone.
#pragma once

#include <cstdint>

namespace Korvane::Details {

class GraphStateMap {
public:
    virtual ~GraphStateMap() = default;

    // Erases the render state kept for that graph instance and drops the
    // map's share of it. Called by the graph instance's destructor, before
    // its output and input instances are destroyed.
    virtual void forget(std::uint32_t graphInstanceUid) = 0;

protected:
    GraphStateMap() = default;
    GraphStateMap(const GraphStateMap&) = default;
    GraphStateMap& operator=(const GraphStateMap&) = default;
};

} // namespace Korvane::Details
