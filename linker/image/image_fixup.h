// Fix-ups: a field inside an image block that gets its value only once the
// binary is laid out. A fix-up is data, {offset, kind, target}; what a kind
// means (field width, alignment, how the value is stored) is one row of one
// table, and one apply function checks and patches every kind.
//
// There is no separate addend: a kind that adds to something adds to the
// bytes already in the field (the writer's placeholder), so the field itself
// carries the addend.
#pragma once

#include <cstdint>

class ImageBlock;

struct ImageFixup {
    // Position of the field, relative to the start of the block holding the
    // fix-up.
    std::uint64_t offset = 0;
    std::int32_t kind = 0;
    // What the value is computed from; its meaning depends on the kind.
    std::uint64_t target = 0;
};

// Kinds defined by the image layer; the engine binary format adds its own.
enum FixupKindCode : std::int32_t {
    // u32 field := placed position of the ImageBlock at address target.
    kFixupBlockOffset = 1,
    // u32 field := final index of the node whose global index is target.
    kFixupNodeIndex = 2,
};

// Kind 1 keeps the address of its block in the target word.
inline std::uint64_t blockTarget(const ImageBlock* block) { return reinterpret_cast<std::uintptr_t>(block); }
inline ImageBlock* targetBlock(std::uint64_t target)
{
    return reinterpret_cast<ImageBlock*>(static_cast<std::uintptr_t>(target));
}

// One row per kind.
struct FixupKindRow {
    std::int32_t kind;
    // Bytes of the field (2 or 4).
    std::uint8_t width;
    // The field's offset must be a multiple of this (1 for data fields that
    // may sit anywhere, 4 for instruction words).
    std::uint8_t alignment;
    // Word to store, from the field's current contents and the resolved
    // value; false when the result does not fit the field.
    bool (*compute)(std::uint64_t existing, std::uint64_t value, std::uint64_t& word);
    const char* name;
};

// The row of a kind, or null for a kind nobody has defined.
const FixupKindRow* findFixupKind(std::int32_t kind);

enum class FixupStatus {
    applied,
    unknownKind,
    // The field lies (partly) outside the bytes given.
    fieldOutOfRange,
    // The value does not fit the field; nothing is written, never wrapped.
    valueOutOfRange,
    misaligned,
};

// Patches the field of fixup inside bytes[0, length) with the resolved
// value: looks up the kind's row, checks the range (field inside the bytes,
// result fits the field), then the alignment, then stores the result
// little-endian. Nothing is written unless the answer is applied.
FixupStatus applyFixup(std::uint8_t* bytes, std::uint64_t length, const ImageFixup& fixup, std::uint64_t value);
