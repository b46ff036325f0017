// Runs GLSL 330 fragment shaders in Mesa's software OpenGL 3.3 core profile
// through EGL without a window: a full-target triangle over an N x 1 float
// target, whose pixels come back as floats.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GlRun {
    // Empty when the shader compiled, linked and drew.
    std::string error;
    // Four floats per pixel.
    std::vector<float> pixels;
};

struct GlTexture {
    int width = 0;
    int height = 0;
    // One channel (a red texture) or four.
    bool grey = false;
    // width * height * (grey ? 1 : 4) floats, row 0 first.
    std::vector<float> texels;
    // Filtering and addressing of the texture's unit.
    bool linear = false;
    bool clamp = false;
};

struct GlDrawInputs {
    // Each active uniform's words by name, set under the uniform's declared
    // type (floats, unsigned integers, booleans); a missing name reads 0.
    // A sampler named with a letter and a hexadecimal number n reads
    // texture n.
    std::map<std::string, std::array<std::uint32_t, 4>> uniforms;
    std::vector<GlTexture> textures;
};

class GlRunner {
public:
    GlRunner();
    ~GlRunner();
    GlRunner(const GlRunner&) = delete;
    GlRunner& operator=(const GlRunner&) = delete;

    // Why no context could be made; empty when the runner works.
    const std::string& unavailable() const { return unavailable_; }

    // Compiles and links the fragment text with the runner's vertex shader.
    std::string compile(const std::string& fragment);
    // Draws the fragment text over width x 1 pixels.
    GlRun draw(const std::string& fragment, int width);
    // Draws it over width x height pixels (row 0, v near 0, first) with
    // uniforms and textures.
    GlRun draw(const std::string& fragment, int width, int height, const GlDrawInputs& inputs);

private:
    std::string unavailable_;
    void* display_ = nullptr;
    void* context_ = nullptr;
};
