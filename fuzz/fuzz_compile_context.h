// The node context the code-generation fuzz targets lower a graph in, from
// the options byte of the input: bits 1-2 and 3-4 the pixel depths of
// textures 0 and 1, bit 4 a GPU platform, bit 5 an OpenGL one, bits 6 and 7
// which textures are bound (bit 6 also makes texture 0 a colour texture).
#pragma once

#include "linker/function/function_compile_context.h"

#include <cstdint>
#include <vector>

class FuzzCompileContext final : public FunctionCompileContext {
public:
    explicit FuzzCompileContext(std::uint8_t options) : options_(options) {}

    std::uint32_t seedWord() const override { return 0; }
    bool seedIsAbsolute() const override { return false; }
    std::uint32_t textureCount() const override { return 2; }
    bool textureIsColour(std::uint32_t k) override { return ((options_ >> 6) & 1u) != 0 && k == 0; }
    std::uint32_t texturePixelDepth(std::uint32_t k) override { return (options_ >> (2 * k + 1)) & 3u; }
    // Numbers the textures in the order of their first use, as a node does.
    std::uint32_t denseIndex(std::uint32_t k) override
    {
        for (std::uint32_t i = 0; i < used_.size(); ++i) {
            if (used_[i] == k) {
                return i;
            }
        }
        used_.push_back(k);
        return static_cast<std::uint32_t>(used_.size() - 1);
    }
    bool textureIsBound(std::uint32_t k) override { return k < 2 && ((options_ >> (6 + k)) & 1u) != 0; }
    std::uint32_t usedTextureCount() const override { return static_cast<std::uint32_t>(used_.size()); }
    void raiseSlotCount(std::int32_t, std::uint16_t) override {}
    std::uint16_t variableSlot(std::uint16_t index) override { return index; }
    std::uint32_t remapInputUid(std::uint32_t uid) const override { return uid; }
    const std::uint32_t* useInput(std::uint32_t) override { return nullptr; }
    bool isGpuPlatform() const override { return (options_ & 0x10u) != 0; }
    bool isOpenGlPlatform() const override { return (options_ & 0x20u) != 0; }

private:
    std::uint8_t options_;
    std::vector<std::uint32_t> used_;
};
