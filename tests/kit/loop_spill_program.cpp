/*
 * Sets up the inputs of one fixed loop program and checks its results against constants.
 * prepareCall fills the call, the caller runs it, and checkResult judges what came back. Both use
 * the same base for space 1, so the count is read from where the fix-ups sent it.
 */
#include "tests/kit/loop_spill_program.h"

#include <bit>

namespace TestKit::LoopSpillProgram {

namespace {

constexpr std::uint32_t kSpace1Base = 20;

std::uint32_t f32(float value) { return std::bit_cast<std::uint32_t>(value); }

} // namespace

bool prepareCall(const Bytes& code, const std::vector<ImageFixup>& fixups, JitCall& call, std::string& error)
{
    call.code = code;
    JitSlotLayout layout;
    layout.categoryBase[0] = kSpace1Base;
    // Constant 0 is placed at word 4, so the pool below needs four filler words before the four
    // lanes of 100.
    layout.poolWordOffsets = {4};
    if (!resolveJitFixups(call.code, fixups, layout, error)) {
        return false;
    }
    call.pool = {0, 0, 0, 0, f32(100), f32(100), f32(100), f32(100)};
    call.variables.assign(32, 0);
    call.variables[0] = f32(1.0f);
    call.variables[1] = f32(30.0f);
    call.variables[2] = f32(200.0f);
    call.variables[3] = f32(-5.0f);
    return true;
}

// An empty string means that the result is right.
std::string checkResult(const JitResult& result)
{
    if (!result.ok) {
        return result.error;
    }
    // The mask of lane 0 decides: lane 0 doubles 7 times (1 -> 128).
    const float outputs[4] = {128.0f, 3840.0f, 25600.0f, -640.0f};
    // All lanes double until lane 0 passes 100, so each is multiplied by 128: 200 becomes 25600
    // though it began above the limit, and -5 becomes -640. These values are exact in single
    // precision, so comparing bits is sound.
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (result.outputs[i] != f32(outputs[i])) {
            return "output " + std::to_string(i) + " is " + std::to_string(std::bit_cast<float>(result.outputs[i]));
        }
    }
    const std::uint32_t count = result.variables.at(kSpace1Base + (kCountReference >> 2) + (kCountReference & 3));
    if (count != f32(7.0f)) {
        return "the count is " + std::to_string(std::bit_cast<float>(count));
    }
    return "";
}

} // namespace TestKit::LoopSpillProgram
