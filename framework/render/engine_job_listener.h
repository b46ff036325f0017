// What the engine instance's callbacks need of the pass whose pushes carry
// it as the engine's user data: the engine reports each finished job and
// each computed output of a start back to it.
#pragma once

#include <cstdint>

namespace Korvane {
class RenderResultBase;
}

namespace Korvane::Details {

class EngineInstance;

class EngineJobListener {
public:
    // One engine job pushed with this listener as user data has finished.
    virtual void passFinished() = 0;
    // The output at that engine index was computed; `result` (owned, may be
    // null when no result could be made) goes to whoever requested it.
    virtual void outputReady(std::uint32_t engineOutputIndex, RenderResultBase* result) = 0;
    // The engine instance computing the listener's run.
    virtual EngineInstance* engineInstance() const = 0;
    // The value type code of the output the last submission requested at
    // that engine index; false when it requested nothing there.
    virtual bool outputType(std::uint32_t engineOutputIndex, std::uint32_t& valueType) const = 0;

protected:
    EngineJobListener() = default;
    EngineJobListener(const EngineJobListener&) = default;
    EngineJobListener& operator=(const EngineJobListener&) = default;
    ~EngineJobListener() = default;
};

} // namespace Korvane::Details
