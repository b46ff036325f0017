// The shared link fixture's pixel program written in C++, the anchor the
// benchmarks measure generated code against: called per pixel through a
// pointer, as the engine calls generated code, so the compiler cannot fold
// it into the loop.
#pragma once

#include <chrono>
#include <cmath>

namespace BenchAnchor {

__attribute__((noinline)) inline void cppPixel(const float* coordinate, const float* inputs, float* out)
{
    const float u = coordinate[0];
    const float v = coordinate[1];
    out[0] = std::sin(u * 6.0f + inputs[0]) * 0.5f + 0.5f;
    out[1] = std::floor(v * 4.0f) * 0.25f;
    out[2] = u < v ? u * inputs[1] : v - inputs[1];
    out[3] = 1.0f;
}
inline void (*volatile cppPixelFunction)(const float*, const float*, float*) = cppPixel;

inline double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace BenchAnchor
