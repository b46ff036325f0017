// The per-graph schedule the code generators build before lowering a
// function graph: one record per graph node with up to four component
// records, the operand entries that link each component to the components
// it reads, and the evaluation order. The linker keeps it in the program
// record and provides the small operations on it; the schedule algorithms
// belong to code generation.
//
// Other names of the same records on the code generators' side:
// NodeSchedule = ScheduleNode, ComponentSchedule = ScheduleSlot,
// OperandEntry = OperandLink (aliases below).
#pragma once

#include "linker/function/program_vector.h"

#include <cstdint>

struct IrInstruction;
struct NodeSchedule;
struct OperandEntry;

// One component of a node.
struct ComponentSchedule {
    // The record whose slots[0] this component belongs to.
    NodeSchedule* owner = nullptr;
    // Position in the evaluation order (order position); not set here.
    std::uint32_t orderPosition = 0;
    // IR instruction holding the component once lowered (value);
    // 0xFFFFFFFF before.
    std::uint32_t valueIndex = 0xFFFFFFFFu;
    // Cleared by initOperandGroup: slot flags, scope id, scope owner, scope
    // depth.
    std::uint32_t flags = 0;
    std::uint32_t scopeId = 0;
    ComponentSchedule* scopeOwner = nullptr;
    std::uint32_t scopeDepth = 0;
    // Operands (link count and links): operand i is operands[i].
    std::uint32_t operandCount = 0;
    OperandEntry* operands = nullptr;
    // Newest first list of the entries that read this component (users).
    OperandEntry* useHead = nullptr;
    // Cleared by initOperandGroup: the extra-predecessor list head and the
    // link by which this component sits in such a list.
    ComponentSchedule* extraPredecessors = nullptr;
    ComponentSchedule* nextExtra = nullptr;
};

// One graph node (or an extra record the code generators add).
struct NodeSchedule {
    ComponentSchedule slots[4];
    std::uint32_t nodeIndex = 0;
    std::uint32_t componentCount = 0;
    // Fields of the code generators.
    std::uint32_t firstCachedValue = 0;
    std::uint32_t secondCachedValue = 0;
    std::uint64_t reserved = 0;
};

// One operand of a component.
struct OperandEntry {
    static constexpr std::uint32_t kInitialTag = 6;

    // The component whose operand this is.
    ComponentSchedule* owner = nullptr;
    // The component read (source); null until linked.
    ComponentSchedule* producer = nullptr;
    // Need bits passed to the producer (kind).
    std::uint32_t tag = 0;
    // Next entry in the producer's use list.
    OperandEntry* next = nullptr;
};

using ScheduleNode = NodeSchedule;
using ScheduleSlot = ComponentSchedule;
using OperandLink = OperandEntry;

// The code generators' ordering work stack entry.
struct OrderStackEntry {
    ComponentSchedule* slot = nullptr;
    std::uint64_t nextLink = 0;
};

// The schedule part of the program record.
struct ProgramSchedule {
    static constexpr std::uint32_t kNoRandomState = 0xFFFFFFFFu;

    // Output settings written by the code generators: output base, output
    // kind (the output format code), no-store flag (seed mode).
    std::uint32_t outputBase = 0;
    std::uint32_t outputKind = 0;
    std::uint32_t noStore = 0;
    // Set to kNoRandomState by resetSchedule (random state variable).
    std::uint32_t randomState = 0;
    // One per graph node plus extra records (schedule).
    ProgramVector<NodeSchedule> nodeSchedules;
    // Index of the graph's result node (output node).
    std::uint32_t lastNode = 0;
    // The evaluation order.
    ProgramVector<ComponentSchedule*> order;
};

// randomState := kNoRandomState; node records and order emptied. Returns the
// order's length before.
std::uint64_t resetSchedule(ProgramSchedule& schedule);

// Initialises component s of owner with count operands carved from bump,
// which advances by count entries (the caller sized the storage). Each
// operand starts as {owner s, no producer, tag 6, no next}. The use list
// and the order position are left as they are.
void initOperandGroup(ComponentSchedule& s, NodeSchedule* owner, std::uint32_t count, OperandEntry*& bump);

// Points e at component k of node record n with the given tag and puts it at
// the head of that component's use list; nothing when n or k is out of range.
void linkUseRecord(OperandEntry& e, ProgramSchedule& schedule, std::uint32_t n, std::uint32_t k, std::uint32_t tag);

// Position of e among its owner's operands.
std::uint32_t operandIndex(const OperandEntry& e);
bool isLastOperand(const OperandEntry& e);
// Position (0 to 3) of s in its record (slotComponentIndex).
std::uint32_t componentIndex(const ComponentSchedule& s);

// Exchanges operands a and b with their next-use links and registers.
void swapOperands(IrInstruction& instruction);

// True when entries[n] equals one of entries[0 .. n-1]; false for n = 0.
bool containsValue(const std::uint32_t* entries, std::uint32_t n);
