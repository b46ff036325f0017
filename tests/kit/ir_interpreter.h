// Test-only interpreter of the code generators' intermediate form: the
// oracle every generated program is checked against. It evaluates the
// instructions lane by lane with the operations' exact IEEE semantics (and
// the x86 answers where an operation leaves a case open: the integer
// indefinite value of a float-to-integer conversion out of range, the second
// operand of a minimum or maximum with NaN). Built with -ffp-contract=off, so
// it rounds in the program's operation order.
//
// Two ways to run a program: by value (each instruction's value by its index)
// and by register (values held in the registers and spill slots the register
// assignment chose, move records carried out before their instructions,
// skipped instructions left out), which must agree.
//
// The interpreter never reads outside the program or the environment: an
// operand that names no earlier instruction, an index outside its space, an
// unbalanced loop or a run beyond the step budget stops the run with an
// error instead.
#pragma once

#include "linker/function/ir_program.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TestKit {

struct IrLanes {
    std::uint32_t lane[4] = {0, 0, 0, 0};

    static IrLanes splat(std::uint32_t bits) { return {{bits, bits, bits, bits}}; }
    static IrLanes splatFloat(float value);
    float asFloat(std::uint32_t i) const;
    bool operator==(const IrLanes& other) const;
};

// One entry of the CPU engines' image table: the 64 bytes the generated code
// reads through IrKind 12 and the pixel bytes LoadIndirect addresses.
struct IrImage {
    std::uint8_t entry[64] = {};
    std::vector<std::uint8_t> pixels;
};

// Fills the entry of a width x height image (powers of two) as the engine
// does: at 16 the size as floats (width, height, width, height), at 32 the
// wrap masks (size - 1) likewise, at 48 the row shift log2(width) in lanes 0
// and 2 with lanes 1 and 3 zero (a shift by register moves every lane by the
// count in its low 64 bits). The same shift turns a tile row of a
// CPU-platform build (16 rows of the width) into element offsets.
void describeImage(IrImage& image, std::uint32_t width, std::uint32_t height);

// Everything outside the program that it reads and writes.
struct IrEnvironment {
    // IrKind 1: output words by index.
    std::map<std::uint32_t, std::uint32_t> outputs;
    // IrKind 5 (node input slots) and 7, 8, 9 (variable spaces 1 to 3): one
    // word per slot reference; a load of width n reads references r to
    // r + n - 1.
    std::map<std::uint32_t, std::uint32_t> nodeInputs;
    std::map<std::uint32_t, std::uint32_t> variables[3];
    // IrKind 6: the four words of an engine value by uid.
    std::map<std::uint32_t, IrLanes> engineValues;
    // IrKind 10.
    std::uint32_t seed = 0;
    // IrKind 12 and LoadIndirect.
    std::vector<IrImage> images;
    // Sample of texture `texture` at coordinate (u, v) with the sampler
    // state; zero when not set.
    std::function<IrLanes(std::uint32_t texture, float u, float v, std::uint32_t state)> sample;
};

struct IrRunOptions {
    // Register mode: numbers at or above the limit are spill slots.
    std::uint32_t registerLimit = 16;
    // LoadIndirect takes its address from the lane in bits 8 and up of the
    // immediate (ARM64) instead of lane 0 (x86, which shuffles first).
    bool indirectLaneFromImmediate = false;
    // Instructions executed before the run is stopped as endless.
    std::uint64_t stepBudget = 1000000;
};

class IrInterpreter {
public:
    IrInterpreter(const IrProgram& program, IrEnvironment& environment, IrRunOptions options = {});

    // Runs by value; false with error() set when the run had to stop.
    bool runByValue();
    // Runs by register, applying move records.
    bool runByRegister();

    // Value of instruction i after runByValue (its last value inside loops).
    const IrLanes& value(std::uint32_t i) const { return values_[i]; }
    const std::string& error() const { return error_; }
    std::uint64_t steps() const { return steps_; }

private:
    struct Step {
        IrInstruction instruction;
        // Index in the program; kIrNone for an instruction made from a move
        // record.
        std::uint32_t index;
    };

    bool run(bool byRegister);
    bool buildStream(bool byRegister);
    bool matchLoops();
    bool execute(const IrInstruction& instruction, std::uint32_t index, bool byRegister, IrLanes& out);
    bool operand(const IrInstruction& instruction, std::uint32_t k, std::uint32_t index, bool byRegister,
                 IrLanes& out, std::uint32_t depth);
    bool load(const IrInstruction& instruction, IrLanes& out);
    bool store(const IrInstruction& instruction, const IrLanes& value);
    bool readRegister(std::uint32_t r, IrLanes& out);
    bool fail(const std::string& message);

    const IrProgram& program_;
    IrEnvironment& environment_;
    IrRunOptions options_;
    std::vector<Step> stream_;
    std::vector<std::uint32_t> loopPartner_;
    std::vector<IrLanes> values_;
    std::map<std::uint32_t, IrLanes> registers_;
    std::map<std::uint32_t, IrLanes> spills_;
    std::uint32_t currentImage_ = 0xFFFFFFFFu;
    std::uint64_t steps_ = 0;
    std::string error_;
};

} // namespace TestKit
