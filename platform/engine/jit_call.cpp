/*
 * Lays out, fills and reads back the single memory block that generated code works on.
 * layoutJitArena fixes the offsets, buildJitArena writes the bytes for a base address and pointer
 * width, and readJitArena picks out the results after the call. The same layout has to go through
 * all three steps, and the bytes have to be used at the base they were built for, since the
 * pointers inside are absolute.
 */
#include "platform/engine/jit_call.h"

#include "linker/codegen/x86/jit_constant_block.h"
#include "linker/function/program_constant_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace StandInEngine {

namespace {

constexpr std::uint64_t kBlockAlignment = 64;
// A width-3 access moves 16 bytes; every block keeps room past its end.
constexpr std::uint64_t kSlack = 16;
// Two pointers within the first 16 bytes, 16 bytes of seed and 64 bytes of outputs.
constexpr std::uint64_t kStateBytes = 96;
constexpr std::uint64_t kImageEntryBytes = 64;
constexpr std::uint64_t kImageTableOffset = 56;
// The head must reach past the image table pointer, which ends at byte 64 when pointers take 8
// bytes.
constexpr std::uint64_t kVariableHeadWords = 16;

std::uint64_t roundUp(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

class ArenaWriter {
public:
    ArenaWriter(std::vector<std::uint8_t>& bytes, std::uint64_t base, unsigned pointerBytes)
        : bytes_(bytes), base_(base), pointerBytes_(pointerBytes)
    {
    }
    void words(std::uint64_t offset, const std::uint32_t* values, std::size_t count)
    {
        // An empty vector may hand over a null pointer, which memcpy does not allow even for zero
        // bytes.
        if (count != 0) {
            std::memcpy(&bytes_[offset], values, 4 * count);
        }
    }
    // The address of the arena offset target, as the code reads it.
    void pointer(std::uint64_t offset, std::uint64_t target) { address(offset, base_ + target); }
    void address(std::uint64_t offset, std::uint64_t address)
    {
        // Copies the leading bytes of the value, so on a little-endian host a 4-byte pointer is
        // its low half and the address must lie below 4 GiB.
        std::memcpy(&bytes_[offset], &address, pointerBytes_);
    }

private:
    std::vector<std::uint8_t>& bytes_;
    std::uint64_t base_;
    unsigned pointerBytes_;
};

} // namespace

JitArenaLayout layoutJitArena(const JitCall& call)
{
    JitArenaLayout layout;
    std::uint64_t at = 0;
    auto take = [&at](std::uint64_t bytes) {
        const std::uint64_t offset = at;
        // The state block's 96 bytes and 16 of slack make 112, so the next block starts 128 bytes
        // further on. An empty block still advances by 64 and so has an offset of its own.
        at = roundUp(at + bytes + kSlack, kBlockAlignment);
        return offset;
    };
    layout.constants = take(sizeof(JitConstantBlock));
    layout.state = take(kStateBytes);
    layout.variableWords = std::max<std::uint64_t>(kVariableHeadWords, call.variables.size());
    layout.variables = take(4 * layout.variableWords);
    layout.pool = take(4 * call.pool.size());
    layout.imageTable = take(kImageEntryBytes * call.images.size());
    for (const JitImage& image : call.images) {
        // External images get an entry too, which keeps this list in step with the indices of
        // call.images.
        layout.pixels.push_back(image.externalPixels != nullptr ? 0 : take(image.pixels.size()));
    }
    layout.size = roundUp(at, 4096);
    return layout;
}

std::vector<std::uint8_t> buildJitArena(const JitCall& call, const JitArenaLayout& layout, std::uint64_t base,
                                        unsigned pointerBytes)
{
    std::vector<std::uint8_t> bytes(layout.size, 0);
    ArenaWriter out(bytes, base, pointerBytes);
    for (std::uint32_t k = 0; k < JitConstantBlock::kFixedSlots; ++k) {
        out.words(layout.constants + offsetof(JitConstantBlock, fixed) + 16 * k, fixedConstantRow(k), 4);
    }
    for (std::uint32_t j = 0; j < JitConstantBlock::kRandomConstants; ++j) {
        std::uint32_t pair[2];
        randomConstantPair(pair, j >> 1);
        // Two rows share a pair, and each repeats one half of it in all four lanes: j = 5 takes
        // the second word of pair 2.
        const std::uint32_t lanes[4] = {pair[j & 1], pair[j & 1], pair[j & 1], pair[j & 1]};
        out.words(layout.constants + offsetof(JitConstantBlock, random) + 16 * j, lanes, 4);
    }
    // State: pointer words at 0 and at one pointer width, then seed and
    // outputs at 16 and 32 in both widths.
    out.pointer(layout.state, layout.pool);
    out.pointer(layout.state + pointerBytes, layout.variables);
    out.words(layout.state + 16, call.seed.data(), 4);
    out.words(layout.state + 32, call.outputs.data(), call.outputs.size());
    out.words(layout.variables, call.variables.data(), call.variables.size());
    // Has to follow the copy of the variables, which would otherwise overwrite the pointer. With
    // 4-byte pointers only word 14 changes.
    out.pointer(layout.variables + kImageTableOffset, layout.imageTable);
    out.words(layout.pool, call.pool.data(), call.pool.size());
    for (std::size_t i = 0; i < call.images.size(); ++i) {
        const JitImage& image = call.images[i];
        const std::uint64_t entry = layout.imageTable + kImageEntryBytes * i;
        if (image.externalPixels != nullptr) {
            // This is already a host address, so the arena base is not added.
            out.address(entry, reinterpret_cast<std::uintptr_t>(image.externalPixels));
        } else {
            out.pointer(entry, layout.pixels[i]);
            if (!image.pixels.empty()) {
                std::memcpy(&bytes[layout.pixels[i]], image.pixels.data(), image.pixels.size());
            }
        }
        std::uint32_t size[4];
        std::memcpy(size, image.size, sizeof size);
        out.words(entry + 16, size, 4);
        out.words(entry + 32, image.wrapMask, 4);
        out.words(entry + 48, image.shift, 4);
    }
    return bytes;
}

void readJitArena(const std::uint8_t* arena, const JitArenaLayout& layout, JitResult& result)
{
    std::memcpy(result.seed.data(), arena + layout.state + 16, 16);
    std::memcpy(result.outputs.data(), arena + layout.state + 32, 4 * result.outputs.size());
    // Padding words and the image table pointer come back too, so the list can be longer than the
    // one passed in.
    result.variables.resize(layout.variableWords);
    std::memcpy(result.variables.data(), arena + layout.variables, 4 * layout.variableWords);
    result.ok = true;
}

} // namespace StandInEngine
