// The base of every computed output that the render thread hands back to
// the caller's thread: a polymorphic object that carries the graph value
// type code of what it holds (5 for an image result). Results are made with
// the framework allocator and destroyed by their virtual destructor followed
// by the framework release (deleteResult, or a RenderResultPtr going out of
// scope); an image result hands its engine texture back for release from
// its own destructor.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>

namespace Korvane {

class RenderResultBase {
public:
    explicit RenderResultBase(std::int32_t type) : type_(type) {}
    virtual ~RenderResultBase();
    RenderResultBase(const RenderResultBase&) = delete;
    RenderResultBase& operator=(const RenderResultBase&) = delete;

    // Graph value type code: 0 float, 1 float2, 2 float3, 3 float4,
    // 4 integer, 5 image, 8 integer2, 9 integer3, 10 integer4.
    std::int32_t type() const { return type_; }

    // True for an image result whose engine texture was made by the engine
    // instance of that uid. Only image results answer true: the image
    // result of the render bridge overrides this; every other kind keeps
    // the base answer.
    virtual bool madeByEngineInstance(std::uint32_t engineUid) const;

private:
    std::int32_t type_;
};

// An owned result: destroying it runs the virtual destructor and releases
// the memory through the framework allocator.
using RenderResultPtr = UniquePtr<RenderResultBase>;

namespace Details {

// Destroys a result made with the framework allocator (null is allowed).
inline void deleteResult(RenderResultBase* result) { deleteObject(result); }

} // namespace Details
} // namespace Korvane
