// A request to produce an output in another format or size, or from other
// channels. The renderer turns a set override into an output derivation of
// the linker.
#pragma once

#include <cstdint>

namespace Korvane {

// Where one channel of an overridden output reads from.
struct ChannelSource {
    // 0xFFFFFFFF: this output itself; 0: no source; any other value: the uid
    // of an output of the same graph instance.
    static constexpr std::uint32_t kSelf = 0xFFFFFFFFu;
    static constexpr std::uint32_t kNone = 0;

    std::uint32_t sourceUid = kSelf;
    // Channel 0 to 3 of the source output. OutputOverride sets entry k to
    // channel k; a lone default entry reads channel 0 (never indeterminate).
    std::int32_t sourceChannel = 0;
    float low = 0.f;
    float high = 1.f;

    ChannelSource() = default;
    ChannelSource(std::uint32_t uid, std::int32_t channel, float lowLevel, float highLevel)
        : sourceUid(uid), sourceChannel(channel), low(lowLevel), high(highLevel)
    {
    }
};

struct OutputOverride {
    static constexpr std::int32_t kKeep = -1;

    std::int32_t pixelFormat = kKeep;
    std::int32_t mipmapCount = kKeep;
    // 0 to 3, passed unchanged as the mode of the output derivation.
    std::int32_t mode = 0;
    std::int32_t width = kKeep;
    std::int32_t height = kKeep;
    // Channel k of the output reads entry k; by default its own channel k
    // at full range.
    ChannelSource channels[4] = {
        {ChannelSource::kSelf, 0, 0.f, 1.f},
        {ChannelSource::kSelf, 1, 0.f, 1.f},
        {ChannelSource::kSelf, 2, 0.f, 1.f},
        {ChannelSource::kSelf, 3, 0.f, 1.f},
    };
};

static_assert(sizeof(ChannelSource) == 16 && sizeof(OutputOverride) == 84);

} // namespace Korvane
