// The schedule of one function graph: every node split into component
// slots linked to the components they read, the slots the result needs, the
// select branches that hold them, and one evaluation order, sources before
// users. It lives in the program record's ProgramSchedule and operand links
// and is rebuilt for every graph.
#pragma once

#include "linker/function/ir_program.h"

#include <cstdint>

class FunctionCompileContext;
class FunctionGraph;

// Flags of a ScheduleSlot.
namespace SlotFlag {
constexpr std::uint32_t Reached = 0x1;        // reached by the first ordering pass
constexpr std::uint32_t Lowered = 0x2;        // the lowering runs for this slot
constexpr std::uint32_t PassesNeed = 0x4;     // passes need on through its links' kinds
constexpr std::uint32_t Reordered = 0x8;      // reached by the re-ordering pass
constexpr std::uint32_t FalseBranch = 0x10;   // lies in the false branch of its scope owner
constexpr std::uint32_t Output = 0x20;        // a component of the graph's result
constexpr std::uint32_t SideEffectSelect = 0x40; // a select with a side effect in a branch
constexpr std::uint32_t Select = 0x100;
constexpr std::uint32_t LoopEnd = 0x200;
constexpr std::uint32_t Random = 0x400;
constexpr std::uint32_t VariableStore = 0x800;
constexpr std::uint32_t VariableLoad = 0x1000;
} // namespace SlotFlag

// Need bits a link passes to its source.
namespace LinkKind {
constexpr std::uint32_t Needed = 6;   // needed, and passing need on
constexpr std::uint32_t PassOn = 4;   // passing need on only
constexpr std::uint32_t OrderOnly = 0;
} // namespace LinkKind

// buildSchedule; the output node's slots get Output | Lowered | PassesNeed;
// orderNodes(Reached); placeInScopes.
void prepare(IrProgram& program, const FunctionGraph& graph, FunctionCompileContext* textures);

// Records, slots and links of the graph. Replaces the program's schedule
// records and operand links. A sampling node reads its coordinate only when
// the node's texture input-list entry is bound (no node: nothing is bound).
void buildSchedule(IrProgram& program, const FunctionGraph& graph, FunctionCompileContext* textures);

// The evaluation order: a depth-first post-order from the output node's
// slots, each slot's extra predecessors before its operands, operands in
// link order. Reached slots get the mark bit.
void orderNodes(IrProgram& program, std::uint32_t mark);

// Propagates need from users to sources, places every slot in the select
// branch that holds all its users, and re-orders when a slot had to move
// before a select.
void placeInScopes(IrProgram& program);
