// The loop-and-spill program the machine-code emitter tests run: x = node
// inputs 0..3 is doubled (by 2.0 kept in spill slot 0) until lane 0 passes
// the pool constant 100, and the number of passes goes to slot 2 lane 1 of
// variable space 1; x goes to outputs 0..3. Frames, spill slots, breaks,
// fix-ups and the base registers all take part. Each target writes the
// program in its own assigned instructions (see the emitter tests); this
// fixture gives the blocks and checks the results.
#pragma once

#include "linker/image/image_fixup.h"
#include "tests/kit/jit_harness.h"

#include <string>
#include <vector>

namespace TestKit::LoopSpillProgram {

// Loop id of the program's loop, node input and pool constant it reads,
// and the variable reference (space 1) of the count: slot 2, lane 1.
constexpr std::uint32_t kLoopId = 9;
constexpr std::uint32_t kCountReference = 4 * 2 + 1;

// The call of emitted code: fix-ups resolved (space 1 at word 20, pool
// constant 0 at word 4), pool, node inputs. False with error set when a
// fix-up does not apply.
bool prepareCall(const Bytes& code, const std::vector<ImageFixup>& fixups, JitCall& call, std::string& error);

// "" when the run gave the program's results, else what differs.
std::string checkResult(const JitResult& result);

} // namespace TestKit::LoopSpillProgram
