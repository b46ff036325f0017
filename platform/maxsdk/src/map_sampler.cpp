/*
 * Reduces a map's colour samples to one value, the mean of red, green and blue with alpha ignored.
 */
#include <imtl.h>

namespace {
float mean(const AColor& c) { return (c.r + c.g + c.b) * 0.33333334f; }
} // namespace

float MapSampler::SampleMono(ShadeContext& sc, float u, float v) { return mean(Sample(sc, u, v)); }

float MapSampler::SampleMonoFilter(ShadeContext& sc, float u, float v, float du, float dv)
{
    return mean(SampleFilter(sc, u, v, du, dv));
}
