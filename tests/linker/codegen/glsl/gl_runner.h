// Runs GLSL 330 fragment shaders in Mesa's software OpenGL 3.3 core profile
// through EGL without a window: a full-target triangle over an N x 1 float
// target, whose pixels come back as floats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GlRun {
    // Empty when the shader compiled, linked and drew.
    std::string error;
    // Four floats per pixel.
    std::vector<float> pixels;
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

private:
    std::string unavailable_;
    void* display_ = nullptr;
    void* context_ = nullptr;
};
