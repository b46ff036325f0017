// What a function compiler (the bytecode generator here, the code generators
// above the linker) needs of the node whose function it compiles: the seed,
// the node's texture inputs, the slot counters of the variable categories,
// and the graph inputs with their link-time values. The emitter's node
// context implements it; the interface lives with the compilers so that
// they depend on nothing of the emitter.
#pragma once

#include <cstdint>

class FunctionCompileContext {
public:
    // The built-in input every graph may read (the output size).
    static constexpr std::uint32_t kBuiltinInputUid = 0x80000000u;

    // The node's seed constant, and whether the seed is absolute (set)
    // rather than relative (added).
    virtual std::uint32_t seedWord() const = 0;
    virtual bool seedIsAbsolute() const = 0;

    // The number of entries in the node's texture input list.
    virtual std::uint32_t textureCount() const = 0;
    // Whether the node named by texture input-list entry k makes colour.
    virtual bool textureIsColour(std::uint32_t k) = 0;
    // Whether texture input-list entry k exists and names a node (an entry
    // of 0xFFFFFFFF names none). Decided on the input list itself, not on the
    // dense numbering, which is empty until the first denseIndex.
    virtual bool textureIsBound(std::uint32_t k) = 0;
    // Pixel depth (header bits 20-21: 0 8-bit, 1 16-bit, 2 and 3 float) of
    // the node named by texture input-list entry k.
    virtual std::uint32_t texturePixelDepth(std::uint32_t k) = 0;
    // Dense number of texture input-list entry k, handed out 0, 1, 2... in
    // order of first use.
    virtual std::uint32_t denseIndex(std::uint32_t k) = 0;
    // Number of textures numbered by denseIndex so far (the program's
    // texture list).
    virtual std::uint32_t usedTextureCount() const = 0;

    // Category counter := max(itself, value + 1), in 16-bit arithmetic.
    virtual void raiseSlotCount(std::int32_t category, std::uint16_t value) = 0;
    // The temporary slot of graph variable `index` (index + the graph's slot
    // base, 16-bit), raising the category-1 slot count to cover it.
    virtual std::uint16_t variableSlot(std::uint16_t index) = 0;

    // The new uid when the assembly renamed uid, else uid.
    virtual std::uint32_t remapInputUid(std::uint32_t uid) const = 0;
    // The input's value words when it is resolved at link time (its value is
    // folded into code), null for an unknown uid or a live input.
    virtual const std::uint32_t* useInput(std::uint32_t uid) = 0;

    // The build's engine platform: a GPU engine, an OpenGL engine.
    virtual bool isGpuPlatform() const = 0;
    virtual bool isOpenGlPlatform() const = 0;

protected:
    FunctionCompileContext() = default;
    FunctionCompileContext(const FunctionCompileContext&) = default;
    FunctionCompileContext& operator=(const FunctionCompileContext&) = default;
    ~FunctionCompileContext() = default;
};
