// Render results for tests: they count their destructions, and an image
// result names the engine instance that made it.
#pragma once

#include "framework/model/render_result.h"

#include <cstdint>

namespace Korvane::Testing {

class CountedResult : public RenderResultBase {
public:
    CountedResult(std::int32_t type, int* destroyed, std::uint32_t engineUid = 0)
        : RenderResultBase(type), destroyed_(destroyed), engineUid_(engineUid)
    {
    }
    ~CountedResult() override
    {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }
    bool madeByEngineInstance(std::uint32_t engineUid) const override { return type() == 5 && engineUid == engineUid_; }

private:
    int* destroyed_;
    std::uint32_t engineUid_;
};

// A numerical (float) result and an image result of an engine instance,
// made with the framework allocator like the renderer's.
inline RenderResultBase* makeNumberResult(int* destroyed) { return Details::newObject<CountedResult>(0, destroyed); }
inline RenderResultBase* makeImageResult(int* destroyed, std::uint32_t engineUid)
{
    return Details::newObject<CountedResult>(5, destroyed, engineUid);
}

} // namespace Korvane::Testing
