// Fix-up kinds of the engine binary beyond the image layer's block offsets
// and node indices. Each names what its target means; the field width and
// how the value is stored are the kind's row in the fix-up table.
//
// Slots: the engine keeps run values in numbered 32-bit slots. A uid slot is
// the slot given to the graph input of that uid; the categories 1 to 3 start
// at B1 = slot counter 0 + input words, B2 = B1 + counter 1, B3 = B2 +
// counter 2, and code names a slot of them by its number in the category.
#pragma once

#include <cstdint>

enum BinaryFixupKind : std::int32_t {
    // u16 field := field + slot of input uid target (bytecode, symbol tables).
    kFixupInputSlotU16 = 3,
    // u16 field := target + B1, B2, B3.
    kFixupCategory1U16 = 4,
    kFixupCategory2U16 = 5,
    kFixupCategory3U16 = 6,
    // u32 x86 displacement := ((field & 3) + slot of input uid target) * 4.
    kFixupInputSlotDisplacement = 7,
    // u32 x86 displacement := (target + B1, B2, B3) * 4.
    kFixupCategory1Displacement = 8,
    kFixupCategory2Displacement = 9,
    kFixupCategory3Displacement = 10,
    // u32 x86 displacement := pool word index of constant target * 4.
    kFixupPoolDisplacement = 11,
    // ARM64 instruction with a 16-bit immediate k in bits 5-20: the
    // immediate becomes (k + v) * 4, v being the slot of input uid target,
    // target + B1, B2, B3, or the pool word index of constant target.
    kFixupInputSlotImmediate = 12,
    kFixupCategory1Immediate = 13,
    kFixupCategory2Immediate = 14,
    kFixupCategory3Immediate = 15,
    kFixupPoolImmediate = 16,
};
