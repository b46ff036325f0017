/*
 * Turns the function graph into per-component slots joined by use links, and sorts those slots
 * into the order in which they are lowered. prepare runs the steps: building carves the operand
 * links of the slots from one array, the last node's slots are flagged as needed, a depth-first
 * walk puts producers before users, and a backward pass over that order assigns each used slot to
 * a select branch and spreads need to producers. If a slot must move ahead of a select, the order
 * is built again under a second mark. Slots and links hold pointers into the program's arrays,
 * which must not be resized after building.
 */
#include "linker/codegen/core/node_schedule.h"

#include "linker/codegen/core/ir_op.h"
#include "linker/function/function_compile_context.h"
#include "linker/function/function_graph.h"

#include <algorithm>

namespace {

using Op = FunctionNodeOp;

bool isVariableAccess(Op op) { return op >= Op::GetVariable1 && op <= Op::SetVariable3; }
bool isVariableStore(Op op) { return op >= Op::SetVariable1 && op <= Op::SetVariable3; }
bool isLoopEnd(Op op) { return op == Op::Loop || op == Op::Sequence; }
bool hasNoSlot(Op op) { return op == Op::Inert10 || op == Op::Inert25; }

// Vector accesses get a second record, past those of the nodes, where the access itself is
// scheduled; the node's own record passes the components on.
bool hasExtraRecord(const FunctionNode& node) { return isVariableAccess(node.op) && componentCount(node.type) > 1; }

std::uint32_t inputAt(const FunctionNode& node, std::uint32_t k)
{
    if (k >= node.inputCount || k >= 4 || node.inputs[k] == kFunctionNoInput) {
        return kIrNone;
    }
    return static_cast<std::uint32_t>(node.inputs[k]);
}

// Components of the node an input names; 0 for an absent input.
std::uint32_t inputComponents(const FunctionGraph& graph, std::uint32_t input)
{
    return input == kIrNone ? 0 : componentCount(graph.nodes[input].type);
}

// Slots of node i's own record.

// Links carved for slot j of node i's own record (an upper bound for loop
// ends, whose slots use fewer).
std::uint32_t linksOfSlot(const FunctionGraph& graph, FunctionCompileContext* textures, std::uint32_t i,
                          std::uint32_t j)
{
    // build sums these counts to size the link array, and buildNode opens its slots with the same
    // counts. A case changed here must match the links made there, or the carving runs past the
    // array.
    const FunctionNode& node = graph.nodes[i];
    const std::uint32_t cc = componentCount(node.type);
    switch (node.op) {
    case Op::GetVariable1:
    case Op::GetVariable2:
    case Op::GetVariable3:
    case Op::SetVariable1:
    case Op::SetVariable2:
    case Op::SetVariable3:
        // For a vector each own slot links to every slot of the extra record, so a three-component
        // access needs 3 links in each of 3 slots.
        return cc > 1 ? cc : node.inputCount;
    case Op::Select:
    case Op::Lerp:
        return 3;
    case Op::Loop:
    case Op::Sequence:
        return node.inputCount * 4 + 1;
    case Op::MakeVector:
    case Op::MakeVector14:
    case Op::MakeVector15:
    case Op::Swizzle:
    case Op::Random:
        return 1;
    case Op::Mul:
    case Op::Atan2:
        return 2;
    case Op::Dot:
        return j == 0 ? 2 * inputComponents(graph, inputAt(node, 0)) : 0;
    case Op::FromPolar:
        return j == 0 ? 2 : 1;
    case Op::SampleGrey:
    case Op::SampleColour:
        if (j != 0) {
            return 1;
        }
        return textures != nullptr && textures->textureIsBound(node.payload[0] & 0xFFFFu) ? 2 : 0;
    default:
        return node.inputCount;
    }
}

// Slots of ops that fill only slot 0.
bool onlySlotZero(Op op) { return op == Op::Dot || op == Op::Atan2 || op == Op::SampleGrey; }

// Slots of node i's own record. Ops that fill only slot 0 have one slot
// whatever their type says, so nothing links to a slot that was never built.
std::uint32_t recordComponents(const FunctionNode& node)
{
    if (hasNoSlot(node.op)) {
        return 0;
    }
    return onlySlotZero(node.op) ? std::min(componentCount(node.type), 1u) : componentCount(node.type);
}

class ScheduleBuilder {
public:
    ScheduleBuilder(IrProgram& program, const FunctionGraph& graph, FunctionCompileContext* textures)
        : program_(program), schedule_(program.schedule), graph_(graph), textures_(textures)
    {
    }

    void build()
    {
        const auto nodeCount = static_cast<std::uint32_t>(graph_.nodes.size());
        // For an empty graph this wraps to 0xFFFFFFFF, which fails the range tests in prepare and
        // orderNodes, so the order stays empty.
        schedule_.lastNode = nodeCount - 1;
        // Both arrays get their final size before building starts, because slots, links and bump_
        // hold pointers into them. For a three-component store with one input the count is 9 links
        // for its own slots plus 3 for the extra record's.
        std::uint32_t records = nodeCount;
        std::uint64_t links = 0;
        for (std::uint32_t i = 0; i < nodeCount; ++i) {
            const FunctionNode& node = graph_.nodes[i];
            for (std::uint32_t j = 0; j < slotsOf(node); ++j) {
                links += linksOfSlot(graph_, textures_, i, j);
            }
            if (hasExtraRecord(node)) {
                ++records;
                links += static_cast<std::uint64_t>(componentCount(node.type)) * node.inputCount;
            }
        }
        schedule_.nodeSchedules.assign(records, NodeSchedule{});
        program_.operandEntries.assign(links, OperandEntry{});
        bump_ = program_.operandEntries.data();
        nextExtra_ = nodeCount;
        for (std::uint32_t i = 0; i < nodeCount; ++i) {
            NodeSchedule& record = schedule_.nodeSchedules[i];
            record.nodeIndex = i;
            record.componentCount = recordComponents(graph_.nodes[i]);
            record.firstCachedValue = kIrNone;
            record.secondCachedValue = kIrNone;
            record.reserved = ~std::uint64_t{0};
        }
        for (std::uint32_t i = 0; i < nodeCount; ++i) {
            buildNode(i);
        }
    }

private:
    static std::uint32_t slotsOf(const FunctionNode& node) { return recordComponents(node); }

    ScheduleSlot& open(NodeSchedule& record, std::uint32_t j, std::uint32_t count)
    {
        ScheduleSlot& slot = record.slots[j];
        initOperandGroup(slot, &record, count, bump_);
        // A slot must be opened before a link names it, since opening clears its list of users.
        // Building the nodes in index order does this for links to earlier nodes, and the slots of
        // an extra record are opened before the links that point at them.
        slot.useHead = nullptr;
        return slot;
    }

    void link(ScheduleSlot& slot, std::uint32_t k, std::uint32_t node, std::uint32_t component,
              std::uint32_t kind = LinkKind::Needed)
    {
        OperandLink& entry = slot.operands[k];
        entry.tag = kind;
        if (node != kIrNone && component != kIrNone) {
            linkUseRecord(entry, schedule_, node, component, kind);
        }
    }

    void buildNode(std::uint32_t i)
    {
        const FunctionNode& node = graph_.nodes[i];
        NodeSchedule& record = schedule_.nodeSchedules[i];
        const std::uint32_t in0 = inputAt(node, 0);
        const std::uint32_t in1 = inputAt(node, 1);
        const std::uint32_t in2 = inputAt(node, 2);
        if (hasNoSlot(node.op)) {
            return;
        }
        if (isVariableAccess(node.op)) {
            buildVariable(i, record);
            return;
        }
        if (isLoopEnd(node.op)) {
            buildLoopEnd(i, record);
            return;
        }
        std::uint32_t nextInput = 0;
        std::uint32_t nextComponent = 0;
        for (std::uint32_t j = 0; j < slotsOf(node); ++j) {
            ScheduleSlot& slot = open(record, j, linksOfSlot(graph_, textures_, i, j));
            switch (node.op) {
            case Op::Select:
                // The condition is component 0 for every slot. ScopePlacer tells the branches
                // apart by operand position, so 1 has to stay the true side and 2 the false side.
                slot.flags |= SlotFlag::Select;
                link(slot, 0, in0, 0);
                link(slot, 1, in1, j);
                link(slot, 2, in2, j);
                break;
            case Op::MakeVector:
            case Op::MakeVector14:
            case Op::MakeVector15:
                linkNextComponent(node, slot, nextInput, nextComponent);
                break;
            case Op::Swizzle:
                // Two bits per slot name the source component. Pattern 0x1B reads 3, 2, 1, 0 for
                // slots 0 to 3, which reverses the vector.
                link(slot, 0, in0, (node.payload[0] & 0xFFFFu) >> (2 * j) & 3u);
                break;
            case Op::Mul:
                // A narrower input repeats its last component, so a scalar times a three-component
                // vector uses component 0 of the scalar in all three slots.
                link(slot, 0, in0, repeatLast(j, inputComponents(graph_, in0)));
                link(slot, 1, in1, repeatLast(j, inputComponents(graph_, in1)));
                break;
            case Op::Dot:
                for (std::uint32_t c = 0; 2 * c < slot.operandCount; ++c) {
                    link(slot, 2 * c, in0, c);
                    link(slot, 2 * c + 1, in1, c);
                }
                break;
            case Op::Atan2:
                link(slot, 0, in0, 0);
                link(slot, 1, in0, 1);
                break;
            case Op::FromPolar:
                if (j == 0) {
                    link(slot, 0, in0, 0);
                    link(slot, 1, in1, 0);
                } else {
                    link(slot, 0, i, 0, LinkKind::PassOn);
                }
                break;
            case Op::Lerp:
                link(slot, 0, in0, j);
                link(slot, 1, in1, j);
                link(slot, 2, in2, 0);
                break;
            case Op::Random:
                // A random step advances the state, an effect like a store:
                // it is lowered wherever the ordering reaches it, also as an
                // earlier input of a sequence, whose links only order.
                slot.flags |= SlotFlag::Random | SlotFlag::Lowered | SlotFlag::PassesNeed;
                link(slot, 0, in0, j);
                break;
            case Op::SampleGrey:
            case Op::SampleColour:
                if (j == 0) {
                    if (slot.operandCount == 2) {
                        link(slot, 0, in0, 0);
                        link(slot, 1, in0, 1);
                    }
                } else {
                    link(slot, 0, i, 0, LinkKind::PassOn);
                }
                break;
            default:
                for (std::uint32_t k = 0; k < slot.operandCount; ++k) {
                    link(slot, k, inputAt(node, k), j);
                }
                break;
            }
        }
    }

    static std::uint32_t repeatLast(std::uint32_t j, std::uint32_t n) { return n == 0 ? kIrNone : std::min(j, n - 1); }

    // The next unused component of the inputs in order; no source once the
    // inputs run out.
    void linkNextComponent(const FunctionNode& node, ScheduleSlot& slot, std::uint32_t& input,
                           std::uint32_t& component)
    {
        // A two-component a and a scalar b fill the slots with a0, a1 and b0; a fourth slot would
        // find the inputs used up and keep an empty link. The component restarts at 0 with each
        // new input.
        while (input < node.inputCount && input < 4) {
            const std::uint32_t source = inputAt(node, input);
            if (source != kIrNone && component < inputComponents(graph_, source)) {
                link(slot, 0, source, component++);
                return;
            }
            ++input;
            component = 0;
        }
    }

    void buildVariable(std::uint32_t i, NodeSchedule& record)
    {
        const FunctionNode& node = graph_.nodes[i];
        const std::uint32_t cc = componentCount(node.type);
        const std::uint32_t flags =
            isVariableStore(node.op) ? SlotFlag::VariableStore | SlotFlag::Lowered | SlotFlag::PassesNeed
                                     : SlotFlag::VariableLoad;
        const std::uint32_t in0 = inputAt(node, 0);
        if (cc == 0) {
            return;
        }
        if (cc == 1) {
            ScheduleSlot& slot = open(record, 0, node.inputCount);
            slot.flags |= flags;
            if (node.inputCount > 0) {
                link(slot, 0, in0, 0);
            }
            return;
        }
        const std::uint32_t extraIndex = nextExtra_++;
        NodeSchedule& extra = schedule_.nodeSchedules[extraIndex];
        extra.nodeIndex = i;
        extra.componentCount = cc;
        extra.firstCachedValue = 0;
        extra.secondCachedValue = 0;
        extra.reserved = 0;
        for (std::uint32_t j = 0; j < cc; ++j) {
            ScheduleSlot& slot = open(extra, j, node.inputCount);
            slot.flags |= flags;
            if (node.inputCount > 0) {
                link(slot, 0, in0, j);
            }
        }
        // Each own slot links to all components, so reading component 1 alone still brings in the
        // whole access.
        for (std::uint32_t j = 0; j < cc; ++j) {
            ScheduleSlot& slot = open(record, j, cc);
            for (std::uint32_t k = 0; k < cc; ++k) {
                link(slot, k, extraIndex, k);
            }
        }
    }

    void buildLoopEnd(std::uint32_t i, NodeSchedule& record)
    {
        const FunctionNode& node = graph_.nodes[i];
        const std::uint32_t cc = componentCount(node.type);
        const std::uint32_t d = std::min(node.inputCount, 4u);
        const bool loop = node.op == Op::Loop;
        // A sequence wants its earlier inputs just to be placed first, while a loop passes need on
        // to them as well.
        const std::uint32_t earlierKind = loop ? LinkKind::Needed : LinkKind::OrderOnly;
        std::uint32_t p = kIrNone;
        for (std::uint32_t k = d; k-- > 0;) {
            if (inputAt(node, k) != kIrNone) {
                p = k;
                break;
            }
        }
        const std::uint32_t last = p == kIrNone ? kIrNone : inputAt(node, p);
        const std::uint32_t carve = d * 4 + 1;
        ScheduleSlot& first = open(record, 0, carve);
        std::uint32_t filled = 0;
        // Every component of the inputs before the last present one becomes a link. A
        // two-component s followed by the result v gives slot 0 the links s0, s1, v0 and slot 2
        // the links s0, s1, v2.
        for (std::uint32_t k = 0; p != kIrNone && k < p; ++k) {
            const std::uint32_t source = inputAt(node, k);
            if (source == kIrNone) {
                continue;
            }
            for (std::uint32_t l = 0; l < inputComponents(graph_, source); ++l) {
                link(first, filled++, source, l, earlierKind);
            }
        }
        // The result link comes last because lowering reads operand operandCount - 1. With no
        // input present it stays empty, and the count is still 1.
        link(first, filled, last, 0);
        first.operandCount = filled + 1;
        for (std::uint32_t k = 1; k < cc; ++k) {
            ScheduleSlot& slot = open(record, k, filled + 1);
            for (std::uint32_t n = 0; n < filled; ++n) {
                const OperandLink& model = first.operands[n];
                if (model.producer != nullptr) {
                    linkProducer(slot, n, *model.producer, model.tag);
                } else {
                    slot.operands[n].tag = model.tag;
                }
            }
            link(slot, filled, last, k);
        }
        // A loop reached by the order is lowered whether or not its value is used, since it emits
        // the counter step and the loop's end; a sequence waits for a user that needs it.
        for (std::uint32_t k = 0; k < cc; ++k) {
            record.slots[k].flags |= SlotFlag::LoopEnd | (loop ? SlotFlag::Lowered | SlotFlag::PassesNeed : 0u);
        }
    }

    void linkProducer(ScheduleSlot& slot, std::uint32_t k, ScheduleSlot& producer, std::uint32_t kind)
    {
        const NodeSchedule& owner = *producer.owner;
        const auto index = static_cast<std::uint32_t>(&owner - schedule_.nodeSchedules.data());
        link(slot, k, index, componentIndex(producer), kind);
    }

    IrProgram& program_;
    ProgramSchedule& schedule_;
    const FunctionGraph& graph_;
    FunctionCompileContext* textures_;
    OperandLink* bump_ = nullptr;
    std::uint32_t nextExtra_ = 0;
};

// The branch a slot belongs to. A null owner is the top level; otherwise owner is the select, and
// id tells one branch from another. falseBranch holds the flag bit itself, not 0 or 1, so that
// setScope can merge it into the flags.
struct Scope {
    std::uint32_t id = 0;
    ScheduleSlot* owner = nullptr;
    std::uint32_t depth = 0;
    std::uint32_t falseBranch = 0;
};

Scope scopeOf(const ScheduleSlot& slot)
{
    return {slot.scopeId, slot.scopeOwner, slot.scopeDepth, slot.flags & SlotFlag::FalseBranch};
}

void setScope(ScheduleSlot& slot, const Scope& scope)
{
    slot.scopeId = scope.id;
    slot.scopeOwner = scope.owner;
    slot.scopeDepth = scope.depth;
    slot.flags = (slot.flags & ~SlotFlag::FalseBranch) | scope.falseBranch;
}

// One side of the walk up two scope chains.
struct ChainSide {
    ScheduleSlot* at;     // current select (null: top level)
    std::uint32_t depth;
    ScheduleSlot* child = nullptr;
    std::uint32_t childId = 0;
    bool stepped = false;

    // After a step, child is the select just left and childId the branch of the new select in
    // which it lies.
    void step()
    {
        child = at;
        childId = at->scopeId;
        at = at->scopeOwner;
        depth = depth > 0 ? depth - 1 : 0;
        stepped = true;
    }
};

constexpr std::uint32_t kUnsetDepth = 0xFFFFFFFFu;

class ScopePlacer {
public:
    explicit ScopePlacer(IrProgram& program) : program_(program) {}

    void run()
    {
        ProgramVector<ScheduleSlot*>& order = program_.schedule.order;
        bool reorder = false;
        // Users stand after their producers in the order, so walking it backward means that a
        // slot's users have their scope and need flags before the slot asks for them.
        for (std::size_t n = order.size(); n-- > 0;) {
            ScheduleSlot& s = *order[n];
            if (s.useHead == nullptr) {
                continue;
            }
            // place stands on the left so that it runs even when reorder is already true.
            reorder = place(s) || reorder;
            markSideEffect(s);
        }
        if (reorder) {
            // The first walk left its mark on the slots it reached, so the second one needs a
            // different bit.
            orderNodes(program_, SlotFlag::Reordered);
        }
    }

private:
    bool place(ScheduleSlot& s)
    {
        s.scopeDepth = kUnsetDepth;
        ScheduleSlot* anchor = nullptr;
        for (OperandLink* link = s.useHead; link != nullptr; link = link->next) {
            ScheduleSlot& u = *link->owner;
            if ((u.flags & SlotFlag::Reached) == 0) {
                continue;
            }
            Scope candidate = scopeOf(u);
            // Need travels from user to producer here. The link's kind is or-ed into the slot
            // flags as it is, so LinkKind values must work as SlotFlag bits.
            if ((u.flags & SlotFlag::PassesNeed) != 0) {
                s.flags |= link->tag;
            }
            const std::uint32_t operand = operandIndex(*link);
            // The condition is evaluated outside the branches and takes the select's own scope. A
            // value behind operand 1 or 2 gets a fresh id one level deeper: under a select at
            // depth 0, operand 2 yields depth 1 with FalseBranch set.
            if ((u.flags & SlotFlag::Select) != 0 && (operand == 1 || operand == 2)) {
                candidate = Scope{++branchCounter_, &u, u.scopeDepth + 1, operand == 2 ? SlotFlag::FalseBranch : 0u};
            }
            if (s.scopeDepth == kUnsetDepth) {
                setScope(s, candidate);
            } else if (candidate.id != s.scopeId) {
                ScheduleSlot* target = commonTarget(s, candidate, anchor);
                // When users disagree, the slot moves to the scope of the select found, where it
                // can be computed ahead of that select and serve both users.
                if (target != anchor) {
                    anchor = target;
                    setScope(s, scopeOf(*target));
                } 
            }
        }
        // If the select stands earlier in the order, the slot is hung on the producer of its true
        // branch. The walk takes extra predecessors before operands, so the slot is then visited
        // before that branch's inputs. Without such a producer the select itself is the host.
        if (anchor != nullptr && anchor->orderPosition < s.orderPosition) {
            OperandLink& branch = anchor->operands[1];
            ScheduleSlot& host = branch.producer != nullptr ? *branch.producer : *anchor;
            s.nextExtra = host.extraPredecessors;
            host.extraPredecessors = &s;
            return true;
        }
        return false;
    }

    // Walks up both scope chains to their common owner and picks the select
    // whose scope s must move to (null for top level).
    static ScheduleSlot* commonTarget(const ScheduleSlot& s, const Scope& candidate, ScheduleSlot* anchor)
    {
        ChainSide mine{s.scopeOwner, s.scopeDepth};
        ChainSide theirs{candidate.owner, candidate.depth};
        // The deeper side climbs, and both climb at equal depth. From depths 3 and 1, mine steps
        // twice alone; if the owners still differ, both then step together.
        while (mine.at != theirs.at) {
            const bool stepMine = mine.at != nullptr && (mine.depth >= theirs.depth || theirs.at == nullptr);
            const bool stepTheirs = theirs.at != nullptr && (theirs.depth >= mine.depth || mine.at == nullptr);
            if (stepMine) {
                mine.step();
            }
            if (stepTheirs) {
                theirs.step();
            }
        }
        ScheduleSlot* common = mine.at;
        if (!mine.stepped) {
            mine.child = anchor;
            mine.childId = anchor != nullptr ? anchor->scopeId : 0;
        }
        if (!theirs.stepped) {
            theirs.childId = candidate.id;
        }
        // Unequal ids send the slot out of the common select, as when one user is in its true
        // branch and another in its false branch.
        if (mine.childId != theirs.childId) {
            return common;
        }
        // Within one branch the select that comes first in the order wins, so the slot can precede
        // both.
        if (theirs.child != nullptr &&
            (mine.child == nullptr || mine.child->orderPosition > theirs.child->orderPosition)) {
            return theirs.child;
        }
        return mine.child;
    }

    static void markSideEffect(ScheduleSlot& s)
    {
        if ((s.flags & SlotFlag::PassesNeed) == 0 || (s.flags & (SlotFlag::VariableStore | SlotFlag::Random)) == 0) {
            return;
        }
        // A select around a needed store or random step is marked and its condition is forced to
        // be lowered, even if nobody reads the select's value. The climb stops at a marked select,
        // because its outer selects were marked on that earlier climb.
        for (ScheduleSlot* c = s.scopeOwner; c != nullptr; c = c->scopeOwner) {
            if ((c->flags & SlotFlag::SideEffectSelect) != 0) {
                break;
            }
            c->flags |= SlotFlag::SideEffectSelect;
            if (c->operandCount > 0 && c->operands[0].producer != nullptr) {
                c->operands[0].producer->flags |= SlotFlag::Lowered | SlotFlag::PassesNeed;
            }
        }
    }

    IrProgram& program_;
    std::uint32_t branchCounter_ = 0;
};

} // namespace

void buildSchedule(IrProgram& program, const FunctionGraph& graph, FunctionCompileContext* textures)
{
    ScheduleBuilder(program, graph, textures).build();
}

// Depth-first walk with its own stack, so a deep graph does not use up the call stack. mark must
// be a flag that no earlier walk has set, or the slots carrying it are left out.
void orderNodes(IrProgram& program, std::uint32_t mark)
{
    ProgramSchedule& schedule = program.schedule;
    schedule.order.clear();
    schedule.order.reserve(schedule.nodeSchedules.size() * 4);
    program.orderStack.clear();
    if (schedule.lastNode >= schedule.nodeSchedules.size()) {
        return;
    }
    NodeSchedule& output = schedule.nodeSchedules[schedule.lastNode];
    for (std::uint32_t k = output.componentCount; k-- > 0;) {
        output.slots[k].flags |= mark;
        program.orderStack.push_back({&output.slots[k], 0});
    }
    while (!program.orderStack.empty()) {
        OrderStackEntry& top = program.orderStack.back();
        ScheduleSlot& s = *top.slot;
        // Extra predecessors go before operands. The list is emptied as it is read, so a later
        // walk does not find the same entries again.
        if (s.extraPredecessors != nullptr) {
            ScheduleSlot* f = s.extraPredecessors;
            s.extraPredecessors = f->nextExtra;
            f->nextExtra = nullptr;
            if ((f->flags & mark) == 0) {
                f->flags |= mark;
                program.orderStack.push_back({f, 0});
            }
        } else if (top.nextLink < s.operandCount) {
            // nextLink advances before the push, because push_back may move the stack and leave
            // top dangling.
            OperandLink& link = s.operands[top.nextLink++];
            ScheduleSlot* source = link.producer;
            if (source != nullptr && (source->flags & mark) == 0) {
                // Marking at the push, not at the finish, keeps a slot shared by several users
                // from being entered twice and stops a cycle.
                source->flags |= mark;
                program.orderStack.push_back({source, 0});
            }
        } else {
            s.orderPosition = static_cast<std::uint32_t>(schedule.order.size());
            schedule.order.push_back(&s);
            program.orderStack.pop_back();
        }
    }
}

void placeInScopes(IrProgram& program) { ScopePlacer(program).run(); }

void prepare(IrProgram& program, const FunctionGraph& graph, FunctionCompileContext* textures)
{
    buildSchedule(program, graph, textures);
    ProgramSchedule& schedule = program.schedule;
    if (schedule.lastNode < schedule.nodeSchedules.size()) {
        NodeSchedule& output = schedule.nodeSchedules[schedule.lastNode];
        for (std::uint32_t k = 0; k < output.componentCount; ++k) {
            // The output slots are the roots of need and have to be flagged before placeInScopes,
            // which spreads need from users to producers.
            output.slots[k].flags |= SlotFlag::Output | SlotFlag::Lowered | SlotFlag::PassesNeed;
        }
    }
    orderNodes(program, SlotFlag::Reached);
    placeInScopes(program);
}
