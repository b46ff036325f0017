// Runs generated CPU code with the blocks the engine builds for it
// (platform/engine/jit_call.h): x64 code natively through the engine's
// runner, 32-bit x86 and ARM64 code under unicorn over the same blocks.
// After the call the seed, outputs and variable words are read back.
#pragma once

#include "linker/image/image_fixup.h"
#include "platform/engine/jit_call.h"
#include "platform/engine/native_jit_runner.h"
#include "tests/kit/little_endian_bytes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TestKit {

using StandInEngine::JitCall;
using StandInEngine::JitImage;
using StandInEngine::JitMachine;
using StandInEngine::JitResult;
// The engine's native runner: one x64 call prepared once and run many times
// (benchmarks); the caller changes variable words between runs and reads the
// outputs.
using StandInEngine::NativeJitRunner;

// The machine of an x86 mode word (bit 0 64-bit, bit 1 Windows).
JitMachine x86Machine(std::uint32_t mode);

// Runs the call natively (x64) or under unicorn (32-bit x86, ARM64 with
// NEON enabled).
JitResult runJitCode(JitMachine machine, const JitCall& call);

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
