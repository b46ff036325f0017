// One call of generated CPU code as the engine makes it: the bytes of one
// function (fix-ups resolved), its entry, and the blocks it expects, built
// 16-byte aligned in one arena: the JitConstantBlock (fixed and
// random-number constants from the code generators' tables), the
// JitStateBlock (pool and variable block pointers, seed, outputs), the
// variable block with the image table pointer at 56, the constant pool, the
// image table and the pixels. The arena is laid out once and written for a
// base address and a pointer width, so the same blocks serve native x64
// calls and emulated 32-bit and ARM64 calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace StandInEngine {

enum class JitMachine {
    X86,        // 32-bit, arguments in ecx and edx
    X64SystemV, // native
    X64Windows, // native, ms_abi
    Arm64,      // NEON
};

struct JitImage {
    // The pixels, copied into the arena; or, for native calls only, pixels
    // that stay where they are (and outlive the call).
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* externalPixels = nullptr;
    float size[4] = {};
    std::uint32_t wrapMask[4] = {};
    std::uint32_t shift[4] = {};
};

struct JitCall {
    std::vector<std::uint8_t> code;
    // Byte offset of the function within code.
    std::uint64_t entry = 0;
    // Constant pool words, addressed from the pool pointer.
    std::vector<std::uint32_t> pool;
    // Variable block words from offset 0; words 14 and 15 are overwritten
    // with the image table pointer. Shorter lists are padded with zeros.
    std::vector<std::uint32_t> variables;
    std::vector<JitImage> images;
    std::array<std::uint32_t, 4> seed = {};
    std::array<std::uint32_t, 16> outputs = {};
};

struct JitResult {
    bool ok = false;
    std::string error;
    std::array<std::uint32_t, 4> seed = {};
    std::array<std::uint32_t, 16> outputs = {};
    std::vector<std::uint32_t> variables;
};

// Offsets of the blocks within the arena.
struct JitArenaLayout {
    std::uint64_t constants = 0;
    std::uint64_t state = 0;
    std::uint64_t variables = 0;
    std::uint64_t variableWords = 0;
    std::uint64_t pool = 0;
    std::uint64_t imageTable = 0;
    std::vector<std::uint64_t> pixels; // per image; unused for external pixels
    std::uint64_t size = 0; // a multiple of 4096
};

JitArenaLayout layoutJitArena(const JitCall& call);

// The arena's bytes as the code sees them at address `base`, with pointers
// of `pointerBytes` (4 or 8).
std::vector<std::uint8_t> buildJitArena(const JitCall& call, const JitArenaLayout& layout, std::uint64_t base,
                                        unsigned pointerBytes);

// Seed, outputs and variable words of an arena after a call.
void readJitArena(const std::uint8_t* arena, const JitArenaLayout& layout, JitResult& result);

} // namespace StandInEngine
