/*
 * Joins two included tables into one read-only array and looks rows or pairs up in it; an index
 * past either table gives null or zeros.
 */
#include "linker/function/program_constant_rows.h"

alignas(16) const std::uint32_t kProgramConstantRows[kProgramConstantRowCount][4] = {
#include "linker/function/random_constant_pairs.inc"
#include "linker/function/fixed_constant_table.inc"
};

const std::uint32_t* fixedConstantRow(std::uint32_t k)
{
    return k < kFixedConstantRowCount ? kProgramConstantRows[kRandomConstantPairCount / 2 + k] : nullptr;
}

void randomConstantPair(std::uint32_t pair[2], std::uint32_t i)
{
    if (i >= kRandomConstantPairCount) {
        pair[0] = 0;
        pair[1] = 0;
        return;
    }
    // Two pairs share a row: i = 5 reads row 2, words 2 and 3.
    const std::uint32_t* row = kProgramConstantRows[i / 2];
    pair[0] = row[(i % 2) * 2];
    pair[1] = row[(i % 2) * 2 + 1];
}
