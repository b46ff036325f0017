// The vector constants of a binary's generated code and their pool: the
// code generators append constants during the link, and the pool build lays
// them out once, as u32 words, sharing equal values and reusing the start of
// a 4-word row for a shorter constant equal to it.
//
// Pool layout: 4-word rows of the class-3 and class-4 values, ascending
// (unsigned, lexicographic); then the class-2 values that are not the first
// two words of such a row, ascending; then the class-1 values that are not
// the first word of such a row, ascending; then zero words up to a multiple
// of 16 words. Every 4-word value starts on a multiple of 4 words and every
// 2-word value of its own on an even word.
#pragma once

#include "linker/function/program_vector.h"

#include <cstdint>

// One constant (the code generators' ConstantPoolEntry).
struct ConstantEntry {
    // Four words; a shorter constant repeats its components to fill them.
    std::uint32_t value[4] = {};
    // 1 to 4: the leading words that must match to reuse part of a row.
    std::uint32_t width = 1;
    // 1 to 4 (storage width): class 1 and 2 take that many words of their
    // own, class 3 and 4 a whole 4-word row.
    std::uint32_t sizeClass = 1;
    // Before the build: index of the instruction loading the constant (load).
    // After: the constant's word index in the pool.
    std::uint32_t poolOffset = 0;
};

static_assert(sizeof(ConstantEntry) == 28);

// Rebuilds poolWords from constants and sets every entry's poolOffset;
// poolWork is scratch. A class of 0 counts as 1, a class above 4 as 4, and a
// width outside 1 to 4 as the nearest of them.
void buildConstantPool(ProgramVector<ConstantEntry>& constants, ProgramVector<std::uint32_t>& poolWords,
                       ProgramVector<std::uint32_t>& poolWork);
