// The request records a caller hands to the linker to derive a new output
// from existing ones (other format, mipmaps, size or channel layout).
#pragma once

#include <cstdint>

// One channel of a derived output: where it comes from and its level range.
struct ChannelSource {
    std::uint32_t sourceOutputUid = 0; // 0: this channel has no source; 0xFFFFFFFF: this output
    std::int32_t sourceChannel = 0;
    float low = 0.0f;
    float high = 1.0f;
};
static_assert(sizeof(ChannelSource) == 16, "ChannelSource crosses the linker interface");

struct OutputDerivation {
    std::int32_t format = -1;          // engine pixel format; negative keeps the source's
    std::int32_t mipmaps = -1;         // mipmap count; negative keeps the source's
    std::int32_t mode = 0;             // 0 to 3, handed to the emitter's resize step
    std::int32_t width = -1;           // target width when positive, else the source's size
    std::int32_t height = -1;          // target height when width is positive; same sign as width
    std::uint32_t remap = 0;           // non-zero: channels come from the four channel sources
    std::uint32_t sourceOutputUid = 0; // the output the derivation starts from; 0 for none
    ChannelSource channels[4];
    std::uint32_t levels = 0;          // non-zero: apply the channels' low and high levels
};
static_assert(sizeof(OutputDerivation) == 96, "OutputDerivation crosses the linker interface");
