// Golden checks of machine code against binutils: byte strings are written
// to a scratch file, disassembled by one objdump run per table, and the
// instructions handed back per row as normalised text ("pxor xmm0,xmm0";
// instructions of one row joined by "; "). Branch targets, which objdump
// prints as absolute addresses in the concatenated bytes, become relative
// to the row's first byte (".+12", ".-4"), so a row reads the same
// wherever it sits in the table.
#pragma once

#include "tests/kit/little_endian_bytes.h"

#include <string>
#include <vector>

namespace TestKit {

enum class DisassemblyTarget {
    X86_64,  // objdump -m i386:x86-64 -M intel
    I386,    // objdump -m i386 -M intel
    Aarch64, // aarch64-linux-gnu-objdump -m aarch64
};

// The objdump program for the target, found on PATH; empty when absent.
std::string disassemblerTool(DisassemblyTarget target);

// True when CI=true: a missing tool is then a failure, not a skip.
bool runningInCi();

struct RowDisassembly {
    bool ok = false;
    std::string error;
    // One entry per input row.
    std::vector<std::string> rows;
};

// Disassembles the rows, concatenated, in one objdump run.
RowDisassembly disassembleRows(DisassemblyTarget target, const std::vector<Bytes>& rows);

// Bytes as lower-case hex pairs separated by spaces ("66 0f ef c0").
std::string hexBytes(const Bytes& bytes);

// Bytes as little-endian 32-bit words in hex, as the aarch64 objdump shows
// them ("d65f03c0 d503201f"); trailing bytes short of a word are left out.
std::string hexWords(const Bytes& bytes);

// The golden comparison: empty when actual equals expected, otherwise a
// message naming both.
std::string goldenMismatch(const std::string& expected, const std::string& actual);

} // namespace TestKit

// Skips the test when the target's objdump is missing, except in CI.
#define REQUIRE_DISASSEMBLER(target)                                                        \
    do {                                                                                    \
        if (TestKit::disassemblerTool(target).empty()) {                                    \
            if (TestKit::runningInCi()) {                                                   \
                FAIL() << "objdump for this target is not on PATH";                         \
            }                                                                               \
            GTEST_SKIP() << "objdump for this target is not on PATH";                       \
        }                                                                                   \
    } while (false)
