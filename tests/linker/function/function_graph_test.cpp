/*
 * Programs are built node by node in a FunctionGraphWriter, laid out as bytes at a chosen address
 * and decoded, after which the nodes, loops and totals of the graph are compared with what was
 * written. The writer's calls return node indices, and the inputs of later nodes refer to those. A
 * program that breaks a rule has to give one fixed replacement graph, which expectFallback
 * describes, so the malformed cases differ in how they are built and share one check. The
 * remaining tests look at payload forms, loop marking, limits on size and chain length, and the
 * small queries on a decoded graph.
 */
#include "linker/function/function_graph.h"
#include "tests/kit/function_graph_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using TestKit::FunctionGraphWriter;
using Op = FunctionNodeOp;
using Type = FunctionValueType;
constexpr std::uint16_t none = FunctionGraphWriter::none;

// The bytes live in a local that is gone when this returns, so the graph that comes back may hold
// nothing that points into them. What decode leaves in the span is lost here; a test that needs
// the span, or decodes twice into one graph, places the bytes itself.
FunctionGraph decodeAll(const FunctionGraphWriter& writer)
{
    TestKit::PlacedBytes placed = writer.place();
    ByteSpan span = placed.span();
    FunctionGraph graph;
    graph.decode(span);
    return graph;
}

// A failing ASSERT leaves this helper but not the test that called it. The sampling flag is
// deliberately not part of the check, because it can be 1 on a replacement graph.
void expectFallback(const FunctionGraph& graph)
{
    ASSERT_EQ(graph.nodes.size(), 1u);
    EXPECT_EQ(graph.nodes[0].op, Op::Constant);
    EXPECT_EQ(graph.nodes[0].type, Type::Float);
    EXPECT_EQ(graph.nodes[0].payload[0], 0u);
    EXPECT_EQ(graph.nodes[0].inputCount, 0u);
    EXPECT_EQ(graph.nodes[0].flags, 0u);
    EXPECT_TRUE(graph.loops.empty());
    EXPECT_EQ(graph.totalInputs, 0u);
}

// The name becomes the last part of the test's name, so it has to be unique and made of letters,
// digits and underscores. The build function gets an empty writer, so the first node it adds has
// index 0.
struct MalformedCase {
    const char* name;
    std::function<void(FunctionGraphWriter&)> build;
};

// Every one of these programs is malformed and must decode to the one-constant
// graph, even when earlier nodes were fine.
const MalformedCase malformedCases[] = {
    {"EmptyGraph", [](FunctionGraphWriter&) {}},
    {"GeneralNodeWithFiveInputs",
     [](FunctionGraphWriter& w) {
         w.floatConstant(2.0f);
         // All five inputs name node 0, which is a valid earlier node, so their number is the sole
         // reason for refusal.
         w.op(Op::Add, Type::Float, {0, 0, 0, 0, 0});
     }},
    {"InputNamesItsOwnNode",
     [](FunctionGraphWriter& w) {
         w.floatConstant(2.0f);
         // The constant is node 0 and this is node 1, so input 1 is the node itself. An input has
         // to be smaller than the index of the node that reads it.
         w.op(Op::Neg, Type::Float, {1});
     }},
    {"InputNamesLaterNode",
     [](FunctionGraphWriter& w) {
         w.floatConstant(2.0f);
         // Node 2 does exist once the next constant is written. The reference is still refused,
         // because the order of the nodes counts and not just the size of the graph.
         w.op(Op::Add, Type::Float, {0, 2});
         w.floatConstant(1.0f);
     }},
    {"InputOfFirstNodeCutShort",
     [](FunctionGraphWriter& w) {
         // The header is the end of the program: its body is empty, so the bytes run out where the
         // input should be read.
         w.raw(FunctionGraphWriter::header(Op::Neg, Type::Float, 1), {});
     }},
    {"LoopWithoutConditionAndValue",
     [](FunctionGraphWriter& w) {
         w.floatConstant(2.0f);
         // The arguments after the type are the node before the loop, the condition, the value and
         // the payload. A loop without a condition decodes when it has a value, as node 8 of
         // LoopRecordsItsBodyAndMarksNodes does; here both are absent.
         w.loop(Type::Float, 0, none, none, 4);
     }},
    {"BodyLongerThanDeclared",
     [](FunctionGraphWriter& w) {
         const auto i = w.floatConstant(2.0f);
         // One float takes two 16-bit words and padding could only add to them, so a declared
         // length of 1 is too small.
         w.setDeclaredWords(i, 1);
         w.floatConstant(1.0f);
     }},
    {"BodyShorterThanDeclared",
     [](FunctionGraphWriter& w) {
         w.floatConstant(2.0f);
         const auto i = w.swizzle(Type::Float, 0, 0);
         // The constant written next supplies bytes for a third word, so it is the mismatch in
         // length that is tested and not the end of the program.
         w.setDeclaredWords(i, 3);
         w.floatConstant(1.0f);
     }},
    {"DeclaredLengthBeyondTheBytes",
     [](FunctionGraphWriter& w) {
         const auto i = w.floatConstant(2.0f);
         // Forty words are 80 bytes, far past the end of this small program.
         w.setDeclaredWords(i, 40);
     }},
    // Single inputs that must name an earlier node.
    {"SetVariableReadsItself", [](FunctionGraphWriter& w) { w.setVariable(1, Type::Float, 0, 3); }},
    {"SetVariable3ReadsLaterNode",
     [](FunctionGraphWriter& w) {
         w.floatConstant(2.0f);
         w.setVariable(3, Type::Float, 2, 3);
         w.floatConstant(2.0f);
     }},
    {"SwizzleReadsItself",
     [](FunctionGraphWriter& w) {
         w.vectorConstant({1.0f, 2.0f});
         w.swizzle(Type::Float2, 1, 0);
     }},
    {"SampleGreyReadsItself", [](FunctionGraphWriter& w) { w.sample(Op::SampleGrey, Type::Float, 0, 0); }},
    {"SampleColourReadsLaterNode",
     [](FunctionGraphWriter& w) {
         w.vectorConstant({0.5f, 0.5f});
         // This program has two nodes, so input 5 names no node at all. It fails like a reference
         // to a later node, since 5 is not below the reader's own index 1.
         w.sample(Op::SampleColour, Type::Float4, 5, 0, 1);
     }},
    {"LoopPreReadsItself",
     [](FunctionGraphWriter& w) {
         w.boolConstant(1);
         w.floatConstant(1.0f);
         // The loop is node 2 and names itself as the node before the loop. Condition 0 and value
         // 1 are valid, so the first input alone makes it malformed.
         w.loop(Type::Float, 2, 0, 1, 0);
     }},
};

class MalformedProgram : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedProgram, DecodesToOneFloatZero)
{
    FunctionGraphWriter writer;
    GetParam().build(writer);
    expectFallback(decodeAll(writer));
}

INSTANTIATE_TEST_SUITE_P(FunctionGraph, MalformedProgram, testing::ValuesIn(malformedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One graph object is decoded into twice, first with a loop and then with a malformed program. A
// loop entry left from the first decode would name node 1, which the replacement graph does not
// have.
TEST(FunctionGraph, FallbackReplacesWhatTheGraphHeld)
{
    FunctionGraphWriter good;
    good.floatConstant(1.0f);
    good.loop(Type::Float, none, 0, 0, 2);
    TestKit::PlacedBytes placed = good.place();
    ByteSpan span = placed.span();
    FunctionGraph graph;
    graph.decode(span);
    ASSERT_EQ(graph.loops.size(), 1u);

    FunctionGraphWriter bad;
    bad.floatConstant(1.0f);
    bad.op(Op::Neg, Type::Float, {1});
    TestKit::PlacedBytes badBytes = bad.place();
    ByteSpan badSpan = badBytes.span();
    graph.decode(badSpan);
    expectFallback(graph);
}

TEST(FunctionGraph, DecodesConstantsOfEveryPayloadForm)
{
    FunctionGraphWriter w;
    w.boolConstant(7);
    w.boolConstant(0);
    w.intConstant(Type::Int, -3);
    w.vectorConstant({1.0f, 2.0f, 3.0f, 4.0f});
    // A constant without a type or payload is still a valid node; if it were refused, the whole
    // graph would shrink to one node and the size check below would fail.
    w.constant(Type::None, {});
    const FunctionGraph graph = decodeAll(w);
    ASSERT_EQ(graph.nodes.size(), 5u);
    EXPECT_EQ(graph.nodes[0].type, Type::Bool);
    // A boolean is kept as a float: the written 7 becomes the bits of 1.0f, and 0 stays all zero
    // bits.
    EXPECT_EQ(graph.nodes[0].payload[0], 0x3F800000u);
    EXPECT_EQ(graph.nodes[1].payload[0], 0u);
    // The integer keeps its two's complement bits, 2^32 - 3, and is not turned into a float.
    EXPECT_EQ(graph.nodes[2].payload[0], 0xFFFFFFFDu);
    EXPECT_EQ(graph.nodes[3].type, Type::Float4);
    EXPECT_EQ(graph.nodes[3].payload[3], 0x40800000u);
    EXPECT_EQ(graph.nodes[4].op, Op::Constant);
}

// The padding of a constant body depends on the byte address of the body.
TEST(FunctionGraph, PaddingFollowsTheByteAddress)
{
    struct Case {
        std::uint32_t start;      // address of the program modulo 4
        std::uint16_t declared;   // body words in the header
        bool ok;
    };
    // The count and the header take 4 bytes, so a program starting 2 bytes past
    // a boundary has its body 2 bytes past one: 1 word of padding plus 6.
    const Case cases[] = {{0, 6, true}, {0, 7, false}, {2, 7, true}, {2, 6, false}};
    for (const Case& c : cases) {
        FunctionGraphWriter w(c.start);
        const auto i = w.vectorConstant({1.0f, 2.0f, 3.0f});
        // This replaces the length the writer put in the header. The decoder has to work out the
        // padding from the address and compare: at start 2 the body begins at byte 6, one word is
        // skipped to reach 8, and three floats take 6 more words, so 7 is right.
        w.setDeclaredWords(i, c.declared);
        const FunctionGraph graph = decodeAll(w);
        SCOPED_TRACE(testing::Message() << "start " << c.start << " words " << c.declared);
        // The replacement graph has one node too, so this holds in both outcomes. The type tells
        // them apart: Float3 when decoded, Float when refused.
        ASSERT_EQ(graph.nodes.size(), 1u);
        if (c.ok) {
            EXPECT_EQ(graph.nodes[0].type, Type::Float3);
            EXPECT_EQ(graph.nodes[0].payload[0], 0x3F800000u);
            EXPECT_EQ(graph.nodes[0].payload[2], 0x40400000u);
        } else {
            expectFallback(graph);
        }
    }
}

TEST(FunctionGraph, DecodesPayloadsAndInputs)
{
    FunctionGraphWriter w(2);
    const auto a = w.graphInput(Type::Float2, 0x1234);
    const auto b = w.nodeInput(Type::Float, 9);
    const auto get = w.getVariable(2, Type::Float, 0x8001);
    const auto set = w.setVariable(3, Type::Float, b, 5);
    const auto swz = w.swizzle(Type::Float2, a, TestKit::swizzleSelector({1, 0}));
    const auto sel = w.op(Op::Select, Type::Float, {none, b, get});
    // Operation 60 has no name of its own. It is decoded as a general node with its code and
    // inputs kept, and does not make the program malformed.
    const auto unknown = w.op(static_cast<Op>(60), Type::Float, {set});
    const FunctionGraph graph = decodeAll(w);
    ASSERT_EQ(graph.nodes.size(), 7u);
    EXPECT_EQ(graph.nodes[a].payload[0], 0x1234u);
    EXPECT_EQ(graph.nodes[b].payload[0], 9u);
    // The top bit of the 16-bit payload is set on purpose: the value has to be widened with zeros,
    // not as a signed number, which would give 0xFFFF8001.
    EXPECT_EQ(graph.nodes[get].payload[0], 0x8001u);
    EXPECT_EQ(graph.nodes[set].inputs[0], b);
    EXPECT_EQ(graph.nodes[set].payload[0], 5u);
    // The pick for the first lane is in the lowest bits, so {1, 0} gives 1; the second pick is 0
    // and adds nothing.
    EXPECT_EQ(graph.nodes[swz].payload[0], 0x1u);
    EXPECT_EQ(graph.nodes[sel].inputCount, 3u);
    // An absent input is stored as -1 and still counts, which is why inputCount is 3. Entries past
    // the count, such as inputs[3], are -1 as well.
    EXPECT_EQ(graph.nodes[sel].inputs[0], -1);
    EXPECT_EQ(graph.nodes[sel].inputs[2], get);
    EXPECT_EQ(graph.nodes[sel].inputs[3], -1);
    EXPECT_EQ(static_cast<std::uint32_t>(graph.nodes[unknown].op), 60u);
    // In node order: one for the variable write, one for the swizzle, three for the select
    // including its absent input, and one for operation 60. The two input nodes and the variable
    // read have none.
    EXPECT_EQ(graph.totalInputs, 1u + 1u + 3u + 1u);
    EXPECT_EQ(graph.lastIndex(), 6u);
    EXPECT_EQ(graph.usesSampling, 0u);
}

TEST(FunctionGraph, LoopRecordsItsBodyAndMarksNodes)
{
    FunctionGraphWriter w;
    w.floatConstant(0.0f);                                   // 0
    w.floatConstant(1.0f);                                   // 1
    w.floatConstant(2.0f);                                   // 2
    w.op(Op::Not, Type::Bool, {2});                          // 3 reaches 3, 2
    w.op(Op::Neg, Type::Float, {1});                         // 4
    w.op(Op::Add, Type::Float, {4, 4});                      // 5 reaches 5, 4, 1
    w.loop(Type::Float, 0, 3, 5, 10);                        // 6
    w.floatConstant(5.0f);                                   // 7
    w.loop(Type::Float, none, none, 7, 0);                   // 8
    const FunctionGraph graph = decodeAll(w);
    ASSERT_EQ(graph.nodes.size(), 9u);
    ASSERT_EQ(graph.loops.size(), 2u);
    // The low half holds the first node of the body and the high half the loop node itself. The
    // condition reaches down to node 2 and the value to node 1, so the body starts at the lower of
    // the two, 1. Node 0 comes before the loop and does not pull the start down.
    EXPECT_EQ(graph.loops[0], 1u | (6ull << 32));
    EXPECT_EQ(graph.loops[1], 7u | (8ull << 32));
    EXPECT_EQ(graph.nodes[3].flags, kFunctionNodeLoopCondition);
    // The condition and the value each mark the lowest node they reach, so one loop can leave two
    // body starts: node 2 from the condition and node 1 from the value.
    EXPECT_EQ(graph.nodes[2].flags, kFunctionNodeLoopBodyStart);
    EXPECT_EQ(graph.nodes[1].flags, kFunctionNodeLoopBodyStart);
    // The value of the second loop has no inputs, so it is its own lowest node.
    EXPECT_EQ(graph.nodes[7].flags, kFunctionNodeLoopBodyStart);
    // Node 0 is read as the input before the loop, and nodes 4 and 5 lie above the lowest node of
    // their chain, so none of them gets a mark.
    EXPECT_EQ(graph.nodes[0].flags | graph.nodes[4].flags | graph.nodes[5].flags, 0u);
    EXPECT_EQ(graph.nodes[6].payload[0], 10u);
    EXPECT_EQ(graph.nodes[6].inputCount, 3u);
}

TEST(FunctionGraph, SamplingModeAndSamplingFlag)
{
    FunctionGraphWriter w;
    const auto uv = w.vectorConstant({0.25f, 0.75f});
    const auto grey = w.sample(Op::SampleGrey, Type::Float, uv, 2);
    const auto colour = w.sample(Op::SampleColour, Type::Float4, uv, 1, 3);
    const FunctionGraph graph = decodeAll(w);
    ASSERT_EQ(graph.nodes.size(), 3u);
    EXPECT_EQ(graph.usesSampling, 1u);
    EXPECT_EQ(graph.nodes[grey].payload[0], 2u);
    EXPECT_EQ(graph.nodes[grey].payload[1], 0u);
    EXPECT_EQ(graph.nodes[colour].payload[1], 3u);
    EXPECT_EQ(graph.nodes[colour].inputs[0], uv);

    // The flag outlives an error found after the sampling node.
    FunctionGraphWriter bad;
    bad.vectorConstant({0.25f, 0.75f});
    bad.sample(Op::SampleGrey, Type::Float, 0, 0);
    // This is node 2 and reads itself, so the error comes after the sampling node has been
    // decoded.
    bad.op(Op::Neg, Type::Float, {2});
    const FunctionGraph fallback = decodeAll(bad);
    expectFallback(fallback);
    EXPECT_EQ(fallback.usesSampling, 1u);
}

TEST(FunctionGraph, StopsAfterTheLastNode)
{
    FunctionGraphWriter w;
    w.floatConstant(3.0f);
    w.appendTrailing({0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    TestKit::PlacedBytes placed = w.place();
    ByteSpan span = placed.span();
    FunctionGraph graph;
    graph.decode(span);
    ASSERT_EQ(graph.nodes.size(), 1u);
    EXPECT_EQ(graph.nodes[0].payload[0], 0x40400000u);
    // The node count ends decoding, not the end of the bytes. The caller's span is moved past the
    // program, so the five appended bytes can still be read from it.
    EXPECT_EQ(span.remaining, 5u);
}

// The compilers follow input chains recursively: a chain longer than the
// bound is refused, however few nodes the rest of the graph has; a graph with
// as many nodes that all read node 0 is fine.
TEST(FunctionGraph, InputChainsLongerThanTheBoundAreMalformed)
{
    constexpr std::uint32_t bound = FunctionGraph::kMaxInputChain;
    struct Case {
        const char* name;
        std::uint32_t nodes;
        bool chained; // each node reads the one before it, else node 0
        bool accepted;
    };
    // Length is counted in nodes, with the constant included: the constant and bound - 1 negations
    // make a chain of exactly the bound. The third case has the node count of the refused one,
    // which shows that depth is what is limited.
    const Case cases[] = {
        {"chain at the bound", bound, true, true},
        {"chain one past the bound", bound + 1, true, false},
        {"as many nodes, no long chain", bound + 1, false, true},
    };
    for (const Case& c : cases) {
        FunctionGraphWriter w;
        std::uint16_t last = w.floatConstant(2.0f);
        for (std::uint32_t i = 1; i < c.nodes; ++i) {
            // Both arms are std::uint16_t so that the result is one too. A plain 0 would make it
            // int, which a braced list of 16-bit values does not accept without a cast.
            last = w.op(Op::Neg, Type::Float, {c.chained ? last : std::uint16_t{0}});
        }
        const FunctionGraph graph = decodeAll(w);
        if (c.accepted) {
            EXPECT_EQ(graph.nodes.size(), c.nodes) << c.name;
            // The constant reads nothing and each negation reads one node, hence one input fewer
            // than there are nodes.
            EXPECT_EQ(graph.totalInputs, c.nodes - 1u) << c.name;
        } else {
            SCOPED_TRACE(c.name);
            expectFallback(graph);
        }
    }
}

TEST(FunctionGraph, NodesTheBytesCannotHoldAreMalformed)
{
    // 65535 nodes announced in a 3-byte program: refused before a node table
    // of that size is made.
    const std::uint8_t bytes[] = {0xFF, 0xFF, 0x00};
    ByteSpan span(bytes, sizeof bytes);
    FunctionGraph graph;
    graph.decode(span);
    expectFallback(graph);
    // Capacity is checked and not just size, because a vector that had been made large and then
    // cut back would normally keep its memory.
    EXPECT_LT(graph.nodes.capacity(), 16u);

    // Two nodes announced, one present.
    FunctionGraphWriter w;
    w.floatConstant(3.0f);
    w.setCount(2);
    expectFallback(decodeAll(w));
}

TEST(FunctionGraph, LowestReachableFollowsEveryInput)
{
    FunctionGraphWriter w;
    w.floatConstant(0.0f);                      // 0
    w.floatConstant(1.0f);                      // 1
    w.floatConstant(2.0f);                      // 2
    w.op(Op::Add, Type::Float, {2, 2});         // 3
    w.op(Op::Lerp, Type::Float, {3, none, 1});  // 4
    const FunctionGraph graph = decodeAll(w);
    ASSERT_EQ(graph.nodes.size(), 5u);
    EXPECT_EQ(graph.lowestReachable(3), 2u);
    // The first input leads through node 3 to node 2, the second is absent, and the third names
    // node 1 directly. Following the first input alone would give 2.
    EXPECT_EQ(graph.lowestReachable(4), 1u);
    // A node without inputs is its own lowest node; below, an index outside the graph gives all
    // ones.
    EXPECT_EQ(graph.lowestReachable(0), 0u);
    EXPECT_EQ(graph.lowestReachable(9), 0xFFFFFFFFu);
}

TEST(FunctionGraph, TypeTables)
{
    // Both tables are indexed by the type code. Codes 4 to 7 and 8 to 11 have one to four
    // components, and the second group is the integer one, together with the single-component code
    // 2.
    const std::uint32_t components[16] = {0, 1, 1, 0, 1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 0, 0};
    const bool integer[16] = {false, false, true, false, false, false, false, false,
                              true,  true,  true, true,  false, false, false, false};
    for (std::uint32_t code = 0; code < 16; ++code) {
        EXPECT_EQ(componentCount(code), components[code]) << code;
        FunctionNode node;
        node.type = static_cast<Type>(code);
        EXPECT_EQ(FunctionGraph::componentCountOf(node), components[code]) << code;
        EXPECT_EQ(FunctionGraph::isIntegerType(node), integer[code]) << code;
    }
}

TEST(FunctionGraph, AddFloatConstantAppendsOneNode)
{
    int environment = 0;
    // The context is kept as the pointer it was given, and the graph starts without nodes, so the
    // constant added below becomes node 0.
    FunctionGraph graph(&environment);
    EXPECT_EQ(graph.context, &environment);
    EXPECT_TRUE(graph.nodes.empty());
    graph.addFloatConstant(0.5f);
    ASSERT_EQ(graph.nodes.size(), 1u);
    EXPECT_EQ(graph.nodes[0].payload[0], 0x3F000000u);
    EXPECT_EQ(graph.nodes[0].type, Type::Float);
    EXPECT_EQ(graph.lastIndex(), 0u);
}

} // namespace
