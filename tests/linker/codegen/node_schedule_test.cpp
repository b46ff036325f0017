/*
 * Small function graphs are built by hand, run through prepare, and the resulting schedule is
 * checked slot by slot. A test adds nodes with GraphBuilder, hands the graph to Scheduled, and
 * then looks slots up by node index and component, since the index the builder returns is also the
 * index of the node's record. The checks cover three things: which source slots the operand links
 * point to and with what tag, which flag bits and branch scopes the slots carry, and where slots
 * stand in the order. The program inside Scheduled owns the slots, so pointers and references into
 * it hold only while that object lives.
 */
#include "linker/codegen/core/node_schedule.h"

#include "tests/linker/codegen/codegen_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace CodegenTest;
using Op = FunctionNodeOp;
using Type = FunctionValueType;

// Holds the prepared program for one graph. Links between slots are raw pointers into this
// program's own records, which source() relies on when it subtracts the start of the array.
struct Scheduled {
    // Only the sampling test passes a context; the other graphs are prepared with a null one.
    explicit Scheduled(const FunctionGraph& graph, FunctionCompileContext* textures = nullptr)
    {
        prepare(program, graph, textures);
    }
    NodeSchedule& record(std::uint32_t i) { return program.schedule.nodeSchedules[i]; }
    ScheduleSlot& slot(std::uint32_t i, std::uint32_t j) { return record(i).slots[j]; }
    // The graph node and component of the source of link k of a slot; {-1, -1}
    // without source.
    std::pair<int, int> source(const ScheduleSlot& s, std::uint32_t k)
    {
        // A link without a producer is a legal state, so it is mapped to a pair no real node can
        // have.
        const ScheduleSlot* p = s.operands[k].producer;
        if (p == nullptr) {
            return {-1, -1};
        }
        // The owner's distance from the first record is its index. A record added beyond the
        // graph's own nodes counts too: with one node, its extra record gives 1.
        return {static_cast<int>(p->owner - program.schedule.nodeSchedules.data()),
                static_cast<int>(componentIndex(*p))};
    }
    // A smaller position means the slot comes earlier in the order.
    std::uint32_t position(std::uint32_t i, std::uint32_t j) { return slot(i, j).orderPosition; }

    IrProgram program;
};

TEST(NodeSchedule, AConstantOutputIsOneSlotFlaggedAsOutput)
{
    GraphBuilder g;
    g.constant(2.0f);
    Scheduled s(g.graph);
    // Stops the test on a wrong size, because the next check reads element 0.
    ASSERT_EQ(s.program.schedule.order.size(), 1u);
    EXPECT_EQ(s.program.schedule.order[0], &s.slot(0, 0));
    // Compares the whole flag word (bits 0, 1, 2 and 5), so one flag too many fails as well.
    EXPECT_EQ(s.slot(0, 0).flags, 0x27u);
    EXPECT_EQ(s.record(0).firstCachedValue, kIrNone);
    // A node's own record has all 64 bits set here, while the extra record of a variable load has
    // 0.
    EXPECT_EQ(s.record(0).reserved, ~std::uint64_t{0});
}

TEST(NodeSchedule, OrderOnlyLinksReachButDoNotLower)
{
    GraphBuilder g;
    const auto a = g.constant(1.0f);
    // Inputs are signed because -1 stands for an absent input, hence the casts from the builder's
    // unsigned indices.
    const auto unused = g.add(Op::Sin, Type::Float, {static_cast<std::int32_t>(a)});
    const auto b = g.constant(3.0f);
    g.add(Op::Sequence, Type::Float, {static_cast<std::int32_t>(unused), static_cast<std::int32_t>(b)});
    Scheduled s(g.graph);
    EXPECT_EQ(s.program.schedule.order.size(), 4u);
    // Masking both bits and comparing with one of them checks two things at once: Reached is set
    // and Lowered is clear.
    EXPECT_EQ(s.slot(unused, 0).flags & (SlotFlag::Reached | SlotFlag::Lowered), SlotFlag::Reached);
    // The constant is read by the sine alone, and since the sine is not needed, no need is passed
    // on to its input.
    EXPECT_EQ(s.slot(a, 0).flags & SlotFlag::Lowered, 0u);
    EXPECT_NE(s.slot(b, 0).flags & SlotFlag::Lowered, 0u);
    // Node 3 is the sequence, the fourth node added. Its first input is linked for order, its last
    // one for the value.
    EXPECT_EQ(s.slot(3, 0).operands[0].tag, LinkKind::OrderOnly);
    EXPECT_LT(s.position(unused, 0), s.position(b, 0)); // link order
    // The sequence carries this flag although the graph contains no loop.
    EXPECT_NE(s.slot(3, 0).flags & SlotFlag::LoopEnd, 0u);
}

TEST(NodeSchedule, AVectorTimesAScalarReadsTheScalarInEveryLane)
{
    GraphBuilder g;
    const auto v = g.constant({1.0f, 2.0f, 3.0f, 4.0f});
    const auto k = g.constant(2.0f);
    const auto product =
        g.add(Op::Mul, Type::Float4, {static_cast<std::int32_t>(v), static_cast<std::int32_t>(k)});
    Scheduled s(g.graph);
    // For j = 2 the links are {v, 2} and {k, 0}: the vector is read lane by lane, the scalar at
    // component 0 each time.
    for (std::uint32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(s.source(s.slot(product, j), 0), std::make_pair(static_cast<int>(v), static_cast<int>(j)));
        EXPECT_EQ(s.source(s.slot(product, j), 1), std::make_pair(static_cast<int>(k), 0));
        // The product is this graph's result, so its four slots carry the same flag word as the
        // constant output above.
        EXPECT_EQ(s.slot(product, j).flags, 0x27u);
    }
    // Output components leave the stack first component first.
    EXPECT_LT(s.position(product, 0), s.position(product, 1));
}

TEST(NodeSchedule, AFourComponentVariableLoadReadsAllComponentsAtOnePoint)
{
    GraphBuilder g;
    const auto load = g.add(Op::GetVariable1, Type::Float4, {}, {7});
    Scheduled s(g.graph);
    // One graph node gives two records: its own at 0 and an extra one at 1 that holds the loads.
    ASSERT_EQ(s.program.schedule.nodeSchedules.size(), 2u);
    const NodeSchedule& extra = s.record(1);
    // The extra record names the node it serves, not its own place in the array.
    EXPECT_EQ(extra.nodeIndex, load);
    EXPECT_EQ(extra.firstCachedValue, 0u);
    EXPECT_EQ(extra.reserved, 0u);
    for (std::uint32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(extra.slots[j].flags & SlotFlag::VariableLoad, SlotFlag::VariableLoad);
        EXPECT_NE(extra.slots[j].flags & SlotFlag::Lowered, 0u); // need passed on from the node's slots
        const ScheduleSlot& mine = s.slot(load, j);
        ASSERT_EQ(mine.operandCount, 4u);
        // Each component links to all four loads, so none of them can be placed before the whole
        // variable has been read.
        for (std::uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(s.source(mine, k), std::make_pair(1, static_cast<int>(k)));
        }
        // All four loads come before the first component of the node.
        EXPECT_LT(extra.slots[j].orderPosition, s.position(load, 0));
    }
}

TEST(NodeSchedule, AStoreInANestedBranchMarksEveryEnclosingSelect)
{
    // The graph is outer = c1 ? inner : other, with inner = c2 ? other : store. Operand 0 is the
    // condition, 1 the true side and 2 the false side.
    GraphBuilder g;
    const auto c1 = g.add(Op::Constant, Type::Bool, {}, {1});
    const auto c2 = g.add(Op::Constant, Type::Bool, {}, {0});
    const auto value = g.constant(5.0f);
    const auto store = g.add(Op::SetVariable1, Type::Float, {static_cast<std::int32_t>(value)}, {3});
    const auto other = g.constant(6.0f);
    const auto inner = g.add(Op::Select, Type::Float,
                             {static_cast<std::int32_t>(c2), static_cast<std::int32_t>(other),
                              static_cast<std::int32_t>(store)});
    const auto outer = g.add(Op::Select, Type::Float,
                             {static_cast<std::int32_t>(c1), static_cast<std::int32_t>(inner),
                              static_cast<std::int32_t>(other)});
    Scheduled s(g.graph);
    const ScheduleSlot& st = s.slot(store, 0);
    // Tests that bits 1, 2 and 11 are set and leaves the other bits open.
    EXPECT_EQ(st.flags & 0x806u, 0x806u);
    EXPECT_EQ(st.scopeOwner, &s.slot(inner, 0));
    // One level for the inner select and one for the outer select around it.
    EXPECT_EQ(st.scopeDepth, 2u);
    EXPECT_NE(st.flags & SlotFlag::FalseBranch, 0u); // operand 2 of the inner select
    EXPECT_EQ(s.slot(inner, 0).scopeOwner, &s.slot(outer, 0));
    EXPECT_EQ(s.slot(inner, 0).flags & SlotFlag::FalseBranch, 0u);
    EXPECT_NE(s.slot(inner, 0).flags & SlotFlag::SideEffectSelect, 0u);
    // The outer select holds the store only through the inner one, so the mark has to travel up
    // through the scope owners.
    EXPECT_NE(s.slot(outer, 0).flags & SlotFlag::SideEffectSelect, 0u);
    // Conditions are read whichever branch is taken, and both carry bits 1 and 2.
    EXPECT_EQ(s.slot(c1, 0).flags & 0x6u, 0x6u);
    EXPECT_EQ(s.slot(c2, 0).flags & 0x6u, 0x6u);
    // The value shared by a branch of each select moves to the top level.
    EXPECT_EQ(s.slot(other, 0).scopeOwner, nullptr);
    EXPECT_EQ(s.slot(other, 0).scopeDepth, 0u);
    // The stored value lies in the store's branch.
    EXPECT_EQ(s.slot(value, 0).scopeOwner, &s.slot(inner, 0));
}

TEST(NodeSchedule, VectorConstructionTakesTheInputsComponentsInOrder)
{
    GraphBuilder g;
    const auto a = g.constant({1.0f, 2.0f});
    const auto b = g.constant(3.0f);
    // Components 0 and 1 come from a. Component 2 lies past a's two, so it becomes component 0 of
    // b.
    const auto three = g.add(Op::MakeVector, Type::Float3, {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)});
    const auto four = g.add(Op::MakeVector14, Type::Float4, {-1, static_cast<std::int32_t>(three)});
    Scheduled s(g.graph);
    EXPECT_EQ(s.source(s.slot(three, 0), 0), std::make_pair(static_cast<int>(a), 0));
    EXPECT_EQ(s.source(s.slot(three, 1), 0), std::make_pair(static_cast<int>(a), 1));
    EXPECT_EQ(s.source(s.slot(three, 2), 0), std::make_pair(static_cast<int>(b), 0));
    // An absent input is skipped; once the inputs run out there is no source.
    EXPECT_EQ(s.source(s.slot(four, 2), 0), std::make_pair(static_cast<int>(three), 2));
    EXPECT_EQ(s.source(s.slot(four, 3), 0), std::make_pair(-1, -1));
}

TEST(NodeSchedule, SamplingReadsItsCoordinateOnlyForABoundTexture)
{
    // Runs once with a real binding and once with all ones, which stands for an unbound texture.
    for (std::uint32_t binding : {2u, 0xFFFFFFFFu}) {
        GraphBuilder g;
        const auto uv = g.constant({0.5f, 0.25f});
        // The first parameter is the index into the context's texture list, so 1 picks the binding
        // under test.
        const auto sample = g.add(Op::SampleColour, Type::Float4, {static_cast<std::int32_t>(uv)}, {1, 0});
        FakeCompileContext context;
        context.textures = {0, binding};
        Scheduled s(g.graph, &context);
        const bool bound = binding != 0xFFFFFFFFu;
        // A bound texture needs both coordinate components; an unbound one links to nothing, so
        // the coordinate is not read.
        EXPECT_EQ(s.slot(sample, 0).operandCount, bound ? 2u : 0u);
        if (bound) {
            EXPECT_EQ(s.source(s.slot(sample, 0), 1), std::make_pair(static_cast<int>(uv), 1));
        }
        // The sample belongs to component 0, and the other three pass on from it. This holds in
        // the unbound case too.
        for (std::uint32_t j = 1; j < 4; ++j) {
            EXPECT_EQ(s.source(s.slot(sample, j), 0), std::make_pair(static_cast<int>(sample), 0));
            EXPECT_EQ(s.slot(sample, j).operands[0].tag, LinkKind::PassOn);
        }
        // Texture index beyond the list: unbound.
        GraphBuilder far;
        // The inner call runs first, so the coordinate is node 0 and the sample node 1. Parameter
        // 2 lies just past the two-entry list.
        far.add(Op::SampleGrey, Type::Float, {static_cast<std::int32_t>(far.constant({0.5f, 0.5f}))}, {2});
        Scheduled t(far.graph, &context);
        EXPECT_EQ(t.slot(1, 0).operandCount, 0u);
    }
}

TEST(NodeSchedule, LoopEndsRepeatTheEarlierInputsInEverySlot)
{
    GraphBuilder g;
    const auto start = g.constant({1.0f, 2.0f});
    const auto condition = g.add(Op::Constant, Type::Bool, {}, {0});
    const auto value = g.constant({3.0f, 4.0f});
    const auto sequence = g.add(Op::Sequence, Type::Float2,
                                {static_cast<std::int32_t>(start), static_cast<std::int32_t>(condition),
                                 static_cast<std::int32_t>(value)});
    const auto loop = g.loop(Type::Float2, start, static_cast<std::int32_t>(condition),
                             static_cast<std::int32_t>(sequence), 3);
    Scheduled s(g.graph);
    // Sequence: the earlier inputs order only.
    const ScheduleSlot& seq1 = s.slot(sequence, 1);
    // Two links for both components of start, one for the condition, and one for the component of
    // value that matches this slot.
    ASSERT_EQ(seq1.operandCount, 4u);
    EXPECT_EQ(s.source(seq1, 0), std::make_pair(static_cast<int>(start), 0));
    EXPECT_EQ(s.source(seq1, 1), std::make_pair(static_cast<int>(start), 1));
    EXPECT_EQ(s.source(seq1, 2), std::make_pair(static_cast<int>(condition), 0));
    EXPECT_EQ(seq1.operands[2].tag, LinkKind::OrderOnly);
    EXPECT_EQ(s.source(seq1, 3), std::make_pair(static_cast<int>(value), 1));
    EXPECT_EQ(seq1.operands[3].tag, LinkKind::Needed);
    // Loop: the condition input is needed, the value is the last input.
    const ScheduleSlot& loop1 = s.slot(loop, 1);
    // The start value has no link of its own here; the loop reaches it through the sequence.
    ASSERT_EQ(loop1.operandCount, 2u);
    EXPECT_EQ(s.source(loop1, 0), std::make_pair(static_cast<int>(condition), 0));
    EXPECT_EQ(loop1.operands[0].tag, LinkKind::Needed);
    EXPECT_EQ(s.source(loop1, 1), std::make_pair(static_cast<int>(sequence), 1));
    EXPECT_EQ(loop1.flags & 0x206u, 0x206u);
    // For the sequence the condition is a matter of order only. It is lowered because the loop
    // needs it.
    EXPECT_NE(s.slot(condition, 0).flags & SlotFlag::Lowered, 0u);
}

TEST(NodeSchedule, ScalarOnlyOperationsTypedAsVectorsHaveOneSlot)
{
    // A dot product typed float4 (a malformed graph) as the result: only its
    // first slot exists, so the ordering never reaches a slot never built.
    GraphBuilder g;
    const auto u = g.constant({1.0f, 2.0f});
    const auto dot = g.add(Op::Dot, Type::Float4, {static_cast<std::int32_t>(u), static_cast<std::int32_t>(u)});
    Scheduled s(g.graph);
    // The count follows the operation, not the declared four-component type.
    EXPECT_EQ(s.record(dot).componentCount, 1u);
    // Two components of u and one slot for the dot product.
    ASSERT_EQ(s.program.schedule.order.size(), 3u);
    EXPECT_EQ(s.program.schedule.order.back(), &s.slot(dot, 0));
}

} // namespace
