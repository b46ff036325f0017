// The result of one engine node as the generated CPU code reads it: colour
// nodes at 8 bits a channel (pixel depth 0) or as floats, one-channel nodes
// at 16 bits with 1.0 at 32767 (depths 0 and 1) or as floats, laid out in
// tiles of 4 columns by 16 rows: element (x, y) lies at
// (x & 3) | (y & 15) << 2 | (x & ~3) << 4 | (y & ~15) << log2(stride), the
// stride being the width rounded up to 4 (the height is rounded up to 16).
// Colour channels are in red, green, blue, alpha order.
#pragma once

#include "platform/engine/engine_pixel_codec.h"
#include "platform/engine/pixel_memory.h"

#include <cstdint>
#include <vector>

namespace StandInEngine {

enum class TexelType : std::uint8_t { Unorm8, Fixed16, Float32 };

// What a node's result is kept for: the texels that nodes reading it take,
// and, for an output, the values as written, encoded into the output's
// pixel format rather than from the texels. Float texels are those values
// already; an 8- or 16-bit image keeps the values beside its texels when it
// is an output, and keeps only the values when no node reads it.
struct NodeImageUse {
    bool read = true;
    bool output = false;
};

class NodeImage {
public:
    // Size exponents as in the node header; depth is the node's two-bit
    // pixel depth field.
    NodeImage(std::uint32_t widthExponent, std::uint32_t heightExponent, bool colour, std::uint32_t depth,
              NodeImageUse use = {});

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool colour() const { return colour_; }
    TexelType texelType() const { return type_; }
    std::uint32_t texelBytes() const { return texelBytes_; }
    std::uint32_t strideShift() const { return strideShift_; }
    // Null when only the values are kept.
    const std::uint8_t* texels() const { return texels_.empty() ? nullptr : texels_.data(); }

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
              NodeImageUse use) const
    {
        const TexelType type = texelTypeOf(colour, depth);
        return width_ == (1u << widthExponent) && height_ == (1u << heightExponent) && colour_ == colour &&
               type_ == type && texels_.empty() != keepsTexels(type, use) && exact_.empty() != keepsExact(type, use);
    }
    static TexelType texelTypeOf(bool colour, std::uint32_t depth)
    {
        depth &= 3u;
        return colour ? (depth == 0 ? TexelType::Unorm8 : TexelType::Float32)
                      : (depth <= 1 ? TexelType::Fixed16 : TexelType::Float32);
    }
    // The value written at (x, y) when exact values are kept, else at().
    Rgba exactAt(std::uint32_t x, std::uint32_t y) const;
    // exactAt(x, y) of every x of row y: the kept values themselves when
    // the image keeps them in colour, else written into `scratch` (width()
    // elements).
    const Rgba* exactRow(std::uint32_t y, Rgba* scratch) const;
    // One-channel images keep red.
    void set(std::uint32_t x, std::uint32_t y, const Rgba& value);
    // set(x, y, values[x]) for every x of row y.
    void setRow(std::uint32_t y, const Rgba* values);
    void fill(const Rgba& value);

    std::uint64_t element(std::uint32_t x, std::uint32_t y) const { return rowElement(y) | columnElement(x); }

private:
    static bool keepsExact(TexelType type, NodeImageUse use) { return use.output && type != TexelType::Float32; }
    static bool keepsTexels(TexelType type, NodeImageUse use) { return !keepsExact(type, use) || use.read; }
    // The two parts of element(x, y), whose bits do not overlap: the row
    // puts y in bits 2-5 and from 4 + strideShift_ on, the column x in bits
    // 0-1 and 6 to 3 + strideShift_.
    std::uint64_t rowElement(std::uint32_t y) const
    {
        return (y & 15u) << 2 | std::uint64_t{y & ~15u} << strideShift_;
    }
    static std::uint64_t columnElement(std::uint32_t x) { return (x & 3u) | std::uint64_t{x & ~3u} << 4; }
    void store(std::uint8_t* texel, const Rgba& value) const;
    Rgba load(const std::uint8_t* texel) const;

    std::uint32_t width_;
    std::uint32_t height_;
    bool colour_;
    TexelType type_;
    std::uint32_t texelBytes_;
    std::uint32_t strideShift_;
    std::vector<std::uint8_t, PixelAllocator<std::uint8_t>> texels_;
    std::vector<Rgba, PixelAllocator<Rgba>> exact_; // row-major, when kept
};

} // namespace StandInEngine
