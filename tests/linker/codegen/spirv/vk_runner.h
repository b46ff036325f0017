// Draws SPIR-V fragment shaders on a Vulkan device without a window (Mesa's
// software device, lavapipe, on the build machines): a full-target triangle
// over a width x height float target whose pixels come back as floats,
// with the shader's textures, samplers and uniform block bound where the
// caller says the module expects them. The vertex shader passes the
// coordinate (0 to 1 across the target, pixel centres at (i + 0.5) / width)
// at locations 0 and 1, so either convention finds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VkRunTexture {
    int width = 0;
    int height = 0;
    // Four channels, or one channel that every lane of a sample reads.
    bool grey = false;
    // width * height * (grey ? 1 : 4) floats, row 0 first.
    std::vector<float> texels;
};

// Where the module reads one of its resources.
struct VkRunBinding {
    enum class Kind { Texture, Sampler, Uniforms };
    Kind kind = Kind::Texture;
    std::uint32_t set = 0;
    std::uint32_t binding = 0;
    // Texture: the texture's index; sampler: its state (bit 0 linear
    // filtering, bit 1 clamp to the edge).
    std::uint32_t index = 0;
};

struct VkRunInputs {
    std::vector<VkRunTexture> textures;
    std::vector<VkRunBinding> bindings;
    // The uniform block's bytes.
    std::vector<std::uint8_t> uniforms;
};

struct VkRun {
    // Empty when the module was accepted and drew.
    std::string error;
    // Four floats per pixel, row 0 (coordinate v near 0) first.
    std::vector<float> pixels;
};

class VkRunner {
public:
    VkRunner();
    ~VkRunner();
    VkRunner(const VkRunner&) = delete;
    VkRunner& operator=(const VkRunner&) = delete;

    // Why no device could be used; empty when the runner works.
    const std::string& unavailable() const { return unavailable_; }

    VkRun draw(const std::vector<std::uint32_t>& fragment, int width, int height, const VkRunInputs& inputs);

    // The instance, the device and what every draw shares.
    struct Device;

private:
    Device* device_ = nullptr;
    std::string unavailable_;
};
