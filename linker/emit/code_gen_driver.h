// The code-generation drivers as the linker sees them: one driver compiles
// one function (or pixel program) of a node into the emitter's shared program
// record and writes the result at a cursor. The drivers themselves belong to
// the code generators; the linker reaches them only through the five
// operations of CodeGenDriver and through a table of constructors, one per
// target, that the code generators install.
#pragma once

#include "linker/function/usage_recorder.h"

#include <cstdint>

class FunctionGraph;
class ImageCursor;
struct IrProgram;

// Output types handed to CodeGenDriver::compileGraph: what the value being
// computed is.
namespace CodeGenOutput {
constexpr std::uint32_t kNodeFunction = 0;   // node parameters and node functions
constexpr std::uint32_t kPixelProgram = 1;   // pixel programs of kinds 40 and 41
constexpr std::uint32_t kLeafValue = 2;      // operation-tree leaf: value (slots 0-3)
constexpr std::uint32_t kLeafPairA = 3;      // slots 12-13
constexpr std::uint32_t kLeafPairB = 4;      // slots 6-7
constexpr std::uint32_t kLeafPairC = 5;      // slots 8-9
constexpr std::uint32_t kLeafScalarD = 6;    // slot 10
constexpr std::uint32_t kLeafScalarE = 7;    // slot 11
constexpr std::uint32_t kLeafScalarF = 8;    // slot 14
constexpr std::uint32_t kRepeatCount = 9;    // repeat count of operation 3
constexpr std::uint32_t kTwoWaySelector = 10;
constexpr std::uint32_t kNWaySelector = 11;
} // namespace CodeGenOutput

// The five operations, declared in the order of their virtual slots; the
// destructor comes after them.
class CodeGenDriver {
public:
    // A constant of the driver's width from the 32-bit pattern, plus the
    // incoming seed unless absolute, stored in the program's seed slot.
    virtual void setScalarOutput(std::uint32_t bits, bool absolute) = 0;
    // Lowers a seed graph without output stores; its last node's value, plus
    // the incoming seed unless absolute, goes to the seed slot.
    virtual void compileOutput(const FunctionGraph& graph, bool absolute) = 0;
    // Lowers the graph, storing its outputs from outputSlot on.
    virtual void compileGraph(const FunctionGraph& graph, std::uint32_t outputType, std::uint32_t outputSlot) = 0;
    // Stores a constant vector of width 1, 2 or 4 words at outputSlot.
    virtual void setVectorOutput(const std::uint32_t values[], std::uint32_t width, std::uint32_t outputSlot) = 0;
    // Emits the lowered program at the cursor and advances it.
    virtual void generate(ImageCursor& cursor) = 0;

    virtual ~CodeGenDriver() = default;
};

// Target tags; the code generators define TargetCodeGen<Tag> for each.
struct X86Target {};
struct Arm64Target {};
struct DxbcTarget {};
struct GlslTarget {};
struct MetalTarget {};
struct SpirvTarget {};
template <class Target>
class TargetCodeGen;

// Target options of the x86/x64 driver: the SSE4.1 word (caps >> 8) and the
// mode (caps & 0xFF; bit 0 64-bit code, bit 1 Windows register convention).
struct X86Mode {
    X86Mode(std::uint32_t sse41Word, std::uint32_t modeWord) : sse41(sse41Word), mode(modeWord) {}
    std::uint32_t sse41;
    std::uint32_t mode;
};
static_assert(sizeof(X86Mode) == 8, "X86Mode is handed to the code generators as an 8-byte record");

enum class CodeGenTarget : std::uint32_t {
    X86 = 0,
    Arm64 = 1,
    Dxbc = 2,
    Glsl = 3,
    Metal = 4,
    Spirv = 5,
};
inline constexpr std::uint32_t kCodeGenTargetCount = 6;

// Makes the driver of one target over the emitter's program record and the
// context pair, with result width 1; targetOptions points at an X86Mode for
// X86 and at a zeroed option area for every other target. The driver is made
// with linkerNew and destroyed with linkerDelete through its virtual
// destructor. Null means the driver could not be made.
using CodeGenDriverConstructor = CodeGenDriver* (*)(const void* targetOptions, IrProgram& program,
                                                    UsageRecorder context, std::uint32_t width);

// One constructor per CodeGenTarget, null where no generator exists.
struct CodeGenDriverTable {
    CodeGenDriverConstructor constructors[kCodeGenTargetCount] = {};
};

// The table new emitters start with. The code generators install theirs once
// at start-up, before any link; null restores the built-in table, which
// holds no generator. Not for use while a link runs.
void installCodeGenDrivers(const CodeGenDriverTable* table);
const CodeGenDriverTable& installedCodeGenDrivers();
