// The result of one engine node as the generated CPU code reads it: colour
// nodes at 8 bits a channel (pixel depth 0) or as floats, one-channel nodes
// at 16 bits with 1.0 at 32767 (depths 0 and 1) or as floats, laid out in
// tiles of 4 columns by 16 rows: element (x, y) lies at
// (x & 3) | (y & 15) << 2 | (x & ~3) << 4 | (y & ~15) << log2(stride), the
// stride being the width rounded up to 4 (the height is rounded up to 16).
// Colour channels are in red, green, blue, alpha order.
#pragma once

#include "platform/engine/engine_pixel_codec.h"

#include <cstdint>
#include <vector>

namespace StandInEngine {

enum class TexelType : std::uint8_t { Unorm8, Fixed16, Float32 };

class NodeImage {
public:
    // Size exponents as in the node header; depth is the node's two-bit
    // pixel depth field. keepExact also keeps every value as written, for
    // an output encoded from the node's own values rather than its texels.
    NodeImage(std::uint32_t widthExponent, std::uint32_t heightExponent, bool colour, std::uint32_t depth,
              bool keepExact = false);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool colour() const { return colour_; }
    TexelType texelType() const { return type_; }
    std::uint32_t texelBytes() const { return texelBytes_; }
    std::uint32_t strideShift() const { return strideShift_; }
    const std::uint8_t* texels() const { return texels_.data(); }

    // One-channel images read as (v, v, v, 1).
    Rgba at(std::uint32_t x, std::uint32_t y) const;
    // The texel nearest to pixel (x, y) of an image of width x height.
    Rgba nearest(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) const
    {
        return at(static_cast<std::uint32_t>(std::uint64_t{x} * width_ / width),
                  static_cast<std::uint32_t>(std::uint64_t{y} * height_ / height));
    }
    // True when an image made with these arguments would have this one's
    // size, channels, texels and exact values.
    bool fits(std::uint32_t widthExponent, std::uint32_t heightExponent, bool colour, std::uint32_t depth,
              bool keepExact) const
    {
        return width_ == (1u << widthExponent) && height_ == (1u << heightExponent) && colour_ == colour &&
               type_ == texelTypeOf(colour, depth) && exact_.empty() != keepExact;
    }
    static TexelType texelTypeOf(bool colour, std::uint32_t depth)
    {
        depth &= 3u;
        return colour ? (depth == 0 ? TexelType::Unorm8 : TexelType::Float32)
                      : (depth <= 1 ? TexelType::Fixed16 : TexelType::Float32);
    }
    // The value written at (x, y) when exact values are kept, else at().
    Rgba exactAt(std::uint32_t x, std::uint32_t y) const;
    // One-channel images keep red.
    void set(std::uint32_t x, std::uint32_t y, const Rgba& value);
    void fill(const Rgba& value);

    std::uint64_t element(std::uint32_t x, std::uint32_t y) const
    {
        return (x & 3u) | (y & 15u) << 2 | std::uint64_t{x & ~3u} << 4 | std::uint64_t{y & ~15u} << strideShift_;
    }

private:
    std::uint32_t width_;
    std::uint32_t height_;
    bool colour_;
    TexelType type_;
    std::uint32_t texelBytes_;
    std::uint32_t strideShift_;
    std::vector<std::uint8_t> texels_;
    std::vector<Rgba> exact_; // row-major, when kept
};

} // namespace StandInEngine
