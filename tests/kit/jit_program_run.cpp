/*
 * Turns an interpreter environment into a JitCall, runs it and turns the result back. The start
 * environment supplies the values, while shape supplies only the keys to read back. The same base
 * constants place the words and resolve the fix-ups, so code and data agree on where each variable
 * lies. Each failure returns early with an error, and ok is set only after everything has been
 * read back.
 */
#include "tests/kit/jit_program_run.h"

#include <cstring>

namespace TestKit {

namespace {

constexpr std::uint32_t kNodeInputWords = 14;
constexpr std::uint32_t kSpaceWords = 32;
// Variable spaces 1 to 3 follow the block's head, then the engine values.
constexpr std::uint32_t kSpaceBase[3] = {16, 16 + kSpaceWords, 16 + 2 * kSpaceWords};
// The three spaces begin at words 16, 48 and 80, which puts the first engine value at word 112.
constexpr std::uint32_t kEngineValueBase = 16 + 3 * kSpaceWords;
constexpr std::uint32_t kImageEntryFields = 16;

// Guards only the end of the whole block. A word that overruns its own space would still be
// written into the next one, so callers check the space's limit first.
bool placeWord(std::vector<std::uint32_t>& words, std::uint32_t word, std::uint32_t value)
{
    if (word >= words.size()) {
        return false;
    }
    words[word] = value;
    return true;
}

// Copies the bits of the fields at bytes 16, 32 and 48 unchanged. The first 16 bytes of the entry
// are not carried over; the pixels travel in their own vector.
JitImage jitImageOf(const IrImage& image)
{
    JitImage out;
    out.pixels = image.pixels;
    std::memcpy(out.size, image.entry + kImageEntryFields, 16);
    std::memcpy(out.wrapMask, image.entry + 2 * kImageEntryFields, 16);
    std::memcpy(out.shift, image.entry + 3 * kImageEntryFields, 16);
    return out;
}

} // namespace

JitProgramRun runGeneratedProgram(JitMachine machine, const Bytes& code, const std::vector<ImageFixup>& fixups,
                                  const IrProgram& program, const IrEnvironment& start, const IrEnvironment& shape)
{
    JitProgramRun run;
    JitCall call;
    call.code = code;
    JitSlotLayout layout;
    for (std::uint32_t s = 0; s < 3; ++s) {
        layout.categoryBase[s] = kSpaceBase[s];
    }
    // Sized before any word is placed, since placeWord does not grow the block. Two engine values
    // make 112 + 8 = 120 words.
    call.variables.assign(kEngineValueBase + 4 * start.engineValues.size(), 0);
    for (const auto& [reference, value] : start.nodeInputs) {
        if (referenceWord(reference) >= kNodeInputWords) {
            run.error = "node input reference " + std::to_string(reference) + " lies past the block's head";
            return run;
        }
        placeWord(call.variables, referenceWord(reference), value);
    }
    for (std::uint32_t s = 0; s < 3; ++s) {
        for (const auto& [reference, value] : start.variables[s]) {
            // The limit applies to the word, not to the reference: reference 9 is word 2 + 1 = 3,
            // while reference 127 would be word 31 + 3 = 34 and is refused.
            if (referenceWord(reference) >= kSpaceWords) {
                run.error = "variable reference " + std::to_string(reference) + " lies past its space";
                return run;
            }
            placeWord(call.variables, kSpaceBase[s] + referenceWord(reference), value);
        }
    }
    // The slot recorded for the fix-ups and the words written must be the same. Slots follow the
    // map's ascending uid order, so the second uid gets word 116.
    std::uint32_t engineSlot = kEngineValueBase;
    for (const auto& [uid, lanes] : start.engineValues) {
        layout.uidSlots[uid] = engineSlot;
        for (std::uint32_t lane = 0; lane < 4; ++lane) {
            placeWord(call.variables, engineSlot + lane, lanes.lane[lane]);
        }
        engineSlot += 4;
    }
    for (const ConstantEntry& entry : program.constants) {
        // The offset is the pool size before this entry is appended, so it has to be taken first.
        layout.poolWordOffsets.push_back(call.pool.size());
        call.pool.insert(call.pool.end(), std::begin(entry.value), std::end(entry.value));
    }
    for (const IrImage& image : start.images) {
        call.images.push_back(jitImageOf(image));
    }
    // All seed lanes start equal, and lane 0 alone is compared afterwards, as the interpreter
    // keeps a single seed word.
    call.seed.fill(start.seed);
    // A start output beyond the state block is passed over here; it becomes an error below only if
    // shape names it too.
    for (const auto& [index, value] : start.outputs) {
        if (index < call.outputs.size()) {
            call.outputs[index] = value;
        }
    }
    // Patches the copy in call.code, so the caller's code keeps its unresolved fix-ups and can be
    // used again.
    if (!resolveJitFixups(call.code, fixups, layout, run.error)) {
        return run;
    }
    const JitResult result = runJitCode(machine, call);
    if (!result.ok) {
        run.error = result.error;
        return run;
    }
    run.environment.seed = result.seed[0];
    // Only outputs that shape names are returned, so a write by the code to another output does
    // not show up in the result.
    for (const auto& entry : shape.outputs) {
        if (entry.first >= result.outputs.size()) {
            run.error = "output " + std::to_string(entry.first) + " lies past the state block";
            return run;
        }
        run.environment.outputs[entry.first] = result.outputs[entry.first];
    }
    for (std::uint32_t s = 0; s < 3; ++s) {
        for (const auto& entry : shape.variables[s]) {
            const std::uint32_t word = kSpaceBase[s] + referenceWord(entry.first);
            if (referenceWord(entry.first) >= kSpaceWords || word >= result.variables.size()) {
                run.error = "variable reference " + std::to_string(entry.first) + " lies past its space";
                return run;
            }
            run.environment.variables[s][entry.first] = result.variables[word];
        }
    }
    run.ok = true;
    return run;
}

} // namespace TestKit
