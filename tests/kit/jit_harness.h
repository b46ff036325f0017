// Runs generated CPU code: the bytes of one function (fix-ups resolved) are
// called with the blocks it expects, built 16-byte aligned in one arena:
// the JitConstantBlock (fixed and random-number constants), the
// JitStateBlock (pool and variable block pointers, seed, outputs), the
// variable block with the image table pointer at 56, the constant pool, the
// image table and the pixels. x64 code runs natively (mapped writable, then
// read-execute): System V directly, the Windows convention through an
// ms_abi function pointer. 32-bit x86 and ARM64 code runs under unicorn.
// After the call the seed, outputs and variable words are read back.
#pragma once

#include "linker/image/image_fixup.h"
#include "tests/kit/little_endian_bytes.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TestKit {

enum class JitMachine {
    X86,        // 32-bit, arguments in ecx and edx (unicorn)
    X64SystemV, // native
    X64Windows, // native, ms_abi
    Arm64,      // unicorn, NEON enabled
};

// The machine of an x86 mode word (bit 0 64-bit, bit 1 Windows).
JitMachine x86Machine(std::uint32_t mode);

struct JitImage {
    Bytes pixels;
    float size[4] = {};
    std::uint32_t wrapMask[4] = {};
    std::uint32_t shift[4] = {};
};

struct JitCall {
    Bytes code;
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

JitResult runJitCode(JitMachine machine, const JitCall& call);

// One x64 call prepared once and run many times natively (benchmarks): the
// code is mapped read-execute and the blocks are built once; between runs
// the caller changes variable words and reads the outputs.
class NativeJitRunner {
public:
    // machine: X64SystemV or X64Windows.
    NativeJitRunner(JitMachine machine, const JitCall& call);
    ~NativeJitRunner();
    NativeJitRunner(const NativeJitRunner&) = delete;
    NativeJitRunner& operator=(const NativeJitRunner&) = delete;

    // False with error() when the code could not be mapped or the machine
    // does not run natively here.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    void run();
    // The live variable block and output words.
    std::uint32_t* variables();
    const std::uint32_t* outputs() const;
    // Copies the blocks back as runJitCode reports them.
    JitResult result() const;

private:
    JitMachine machine_;
    std::string error_;
    void* arena_ = nullptr;
    void* code_ = nullptr;
    std::uint64_t codeBytes_ = 0;
    std::uint64_t arenaBytes_ = 0;
    std::uint64_t entry_ = 0;
    std::uint64_t variablesOffset_ = 0;
    std::uint64_t variableWords_ = 0;
    std::uint64_t constantsOffset_ = 0;
    std::uint64_t stateOffset_ = 0;
};

// Where the linker would place things, for resolving an emitter's fix-ups
// without a link: the slot of each engine-value uid (unknown uids read slot
// 0), the first slots of categories 1 to 3, and the word offset of each
// pool constant.
struct JitSlotLayout {
    std::map<std::uint64_t, std::uint64_t> uidSlots;
    std::uint64_t categoryBase[3] = {};
    std::vector<std::uint64_t> poolWordOffsets;
};

// Resolves every machine-code fix-up (kinds 7 to 16) in code; false with a
// message when one does not apply (unknown kind, value out of range).
bool resolveJitFixups(Bytes& code, const std::vector<ImageFixup>& fixups, const JitSlotLayout& layout,
                      std::string& error);

} // namespace TestKit
