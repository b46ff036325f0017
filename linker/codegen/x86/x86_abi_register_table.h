// The integer registers the generated x86 and x64 functions give each role,
// one row per X86Mode::mode (bit 0: 64-bit code, bit 1: Windows register
// convention; modes 0 and 2 are the same 32-bit code). Register numbers are
// those of X86Gpr (0 eax/rax .. 7 edi, 8..15 r8..r15).
#pragma once

#include <cstdint>

namespace X86AbiColumn {
constexpr unsigned kConstants = 0;   // first argument: the JitConstantBlock
constexpr unsigned kState = 1;       // second argument: the JitStateBlock
constexpr unsigned kPool = 2;        // constant pool base
constexpr unsigned kVariables = 3;   // variable block base
constexpr unsigned kImageCursor = 4; // the current JitImageEntry
constexpr unsigned kImageData = 5;   // pixel data of the current image
constexpr unsigned kScratch = 6;     // integer scratch: element index, break condition
constexpr unsigned kCount = 8;       // column 7 has no role of its own
} // namespace X86AbiColumn

// clang-format off
inline constexpr std::uint32_t x86AbiRegisterTable[4][X86AbiColumn::kCount] = {
    // args       pool vars image data scratch
    {1, 2,        0,   3,   6,    7,   5, 5}, // mode 0: 32-bit (ecx, edx; eax, ebx, esi, edi, ebp)
    {7, 6,        0,   1,   9,    10,  5, 5}, // mode 1: System V x64 (rdi, rsi; rax, rcx, r9, r10, rbp)
    {1, 2,        0,   3,   6,    7,   5, 5}, // mode 2: 32-bit, as mode 0
    {1, 2,        0,   8,   9,    10,  5, 5}, // mode 3: Windows x64 (rcx, rdx; rax, r8, r9, r10, rbp)
};
// clang-format on
