/*
 * Turns the float colours a node computes into the tiled texels that other nodes read, and back.
 * The constructor fixes the texel type and decides which of the two buffers exist, and later
 * accesses go by which buffer is empty. Writes go to each buffer that is kept, while reads take
 * either the rounded texel or, through the exact accessors, the value as written. Coordinates are
 * not checked, so callers must stay inside the width and height.
 */
#include "platform/engine/node_image.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace StandInEngine {

namespace {

constexpr float kFixed16One = 32767.0f;

// Rounded to the nearest step; NaN reads as 0.
std::uint8_t toUnorm8(float v)
{
    // The comparison is false for NaN as well as for negatives. An input of 0.5 becomes 127.5 +
    // 0.5, which is stored as 128.
    const float clamped = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    return static_cast<std::uint8_t>(clamped * 255.0f + 0.5f);
}

std::uint16_t toFixed16(float v)
{
    // Values above 1.0 survive up to about 2.0, where the word is full. The cap leaves 65535.5
    // after rounding, which still truncates to 65535.
    const float scaled = v > 0.0f ? std::min(v * kFixed16One, 65535.0f) : 0.0f;
    return static_cast<std::uint16_t>(scaled + 0.5f);
}

} // namespace

NodeImage::NodeImage(std::uint32_t widthExponent, std::uint32_t heightExponent, bool colour, std::uint32_t depth,
                     NodeImageUse use)
    : width_(1u << widthExponent), height_(1u << heightExponent), colour_(colour)
{
    depth &= 3u;
    if (colour) {
        type_ = depth == 0 ? TexelType::Unorm8 : TexelType::Float32;
        texelBytes_ = depth == 0 ? 4 : 16;
    } else {
        type_ = depth <= 1 ? TexelType::Fixed16 : TexelType::Float32;
        texelBytes_ = depth <= 1 ? 2 : 4;
    }
    // Both sizes are powers of two, so the rounded stride is one too and its trailing zeros are
    // its log2. A 2 x 2 image gets stride 4, shift 2 and 16 rows, hence 64 texels.
    const std::uint32_t stride = std::max(width_, 4u);
    strideShift_ = static_cast<std::uint32_t>(std::countr_zero(stride));
    const std::uint64_t rows = std::max(height_, 16u);
    if (keepsTexels(type_, use)) {
        texels_.assign(std::uint64_t{stride} * rows * texelBytes_, 0);
    }
    if (keepsExact(type_, use)) {
        exact_.assign(std::uint64_t{width_} * height_, Rgba{});
    }
}

Rgba NodeImage::exactAt(std::uint32_t x, std::uint32_t y) const
{
    if (exact_.empty()) {
        return at(x, y);
    }
    const Rgba& value = exact_[std::uint64_t{y} * width_ + x];
    return colour_ ? value : Rgba{value[0], value[0], value[0], 1.0f};
}

Rgba NodeImage::at(std::uint32_t x, std::uint32_t y) const
{
    // Without texels the exact values are there, and the round trip gives a reader the same
    // rounding: 0.5 at 8 bits comes back as 128 / 255.
    if (texels_.empty()) {
        // The texel the value would have been stored as.
        std::uint8_t texel[16];
        store(texel, exact_[std::uint64_t{y} * width_ + x]);
        return load(texel);
    }
    return load(texels_.data() + element(x, y) * texelBytes_);
}

Rgba NodeImage::load(const std::uint8_t* p) const
{
    if (colour_) {
        if (type_ == TexelType::Unorm8) {
            return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
        }
        Rgba out;
        std::memcpy(out.data(), p, 16);
        return out;
    }
    float v = 0;
    if (type_ == TexelType::Fixed16) {
        std::uint16_t word;
        std::memcpy(&word, p, 2);
        v = word / kFixed16One;
    } else {
        std::memcpy(&v, p, 4);
    }
    return {v, v, v, 1.0f};
}

const Rgba* NodeImage::exactRow(std::uint32_t y, Rgba* scratch) const
{
    // One-channel exact values still hold whatever was written to the other channels, so those
    // rows go through exactAt to spread red.
    if (colour_ && !exact_.empty()) {
        return exact_.data() + std::uint64_t{y} * width_;
    }
    for (std::uint32_t x = 0; x < width_; ++x) {
        scratch[x] = exactAt(x, y);
    }
    return scratch;
}

void NodeImage::store(std::uint8_t* p, const Rgba& value) const
{
    if (colour_) {
        if (type_ == TexelType::Unorm8) {
            for (int c = 0; c < 4; ++c) {
                p[c] = toUnorm8(value[c]);
            }
        } else {
            std::memcpy(p, value.data(), 16);
        }
        return;
    }
    if (type_ == TexelType::Fixed16) {
        const std::uint16_t word = toFixed16(value[0]);
        std::memcpy(p, &word, 2);
    } else {
        std::memcpy(p, &value[0], 4);
    }
}

void NodeImage::set(std::uint32_t x, std::uint32_t y, const Rgba& value)
{
    if (!exact_.empty()) {
        exact_[std::uint64_t{y} * width_ + x] = value;
    }
    if (!texels_.empty()) {
        store(texels_.data() + element(x, y) * texelBytes_, value);
    }
}

void NodeImage::setRow(std::uint32_t y, const Rgba* values)
{
    if (!exact_.empty()) {
        std::memcpy(exact_.data() + std::uint64_t{y} * width_, values, sizeof(Rgba) * width_);
    }
    if (texels_.empty()) {
        return;
    }
    std::uint8_t* row = texels_.data() + rowElement(y) * texelBytes_;
    if (colour_ && type_ == TexelType::Float32) {
        // Float colour texels are the values; four columns lie side by side.
        for (std::uint32_t x = 0; x < width_; x += 4) {
            // A width below 4 makes the single copy shorter: width 2 copies 32 bytes. Column 4
            // starts at element 64, the next tile.
            std::memcpy(row + columnElement(x) * 16, values + x, 16 * std::min(width_ - x, 4u));
        }
        return;
    }
    for (std::uint32_t x = 0; x < width_; ++x) {
        store(row + columnElement(x) * texelBytes_, values[x]);
    }
}

void NodeImage::fill(const Rgba& value)
{
    for (std::uint32_t y = 0; y < height_; ++y) {
        for (std::uint32_t x = 0; x < width_; ++x) {
            set(x, y, value);
        }
    }
}

} // namespace StandInEngine
