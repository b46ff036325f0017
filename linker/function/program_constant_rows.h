// The read-only constants generated code draws from, in one 16-byte aligned
// array of rows of four u32: the sixteen random constant pairs fill its
// first 8 rows, and fixed constant row k is row 8 + k.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kRandomConstantPairCount = 16;
inline constexpr std::uint32_t kFixedConstantRowCount = 58;
inline constexpr std::uint32_t kProgramConstantRowCount = kRandomConstantPairCount / 2 + kFixedConstantRowCount;

extern const std::uint32_t kProgramConstantRows[kProgramConstantRowCount][4];

// Row k of the fixed constant table (the code generators'
// fixedConstantValue); null for k beyond the table.
const std::uint32_t* fixedConstantRow(std::uint32_t k);

// Copies pair i of the random constant pairs into pair; {0, 0} for i beyond
// the table, like the unused pairs.
void randomConstantPair(std::uint32_t pair[2], std::uint32_t i);
