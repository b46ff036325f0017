/*
 * Feeds small hand-built graph assemblies to the binary emitter and compares its node records,
 * input and output slots, dependencies, variable slots and cached function code with worked
 * values. A graph travels from GraphBuilder's bytes through the fixture's add, which reads the
 * image, records it and hands it to addGraph; the test then looks at the emitter's public state.
 * That state grows with each graph added to one Build, so the order of the add calls decides
 * global node indices, layout rows, slot bases and cache hits. The tests near the end skip
 * assemblies and call NodeContext, functionDataLength and the key functions directly.
 */
#include "linker/emit/binary_emitter.h"

#include "linker/emit/function_code_cache.h"
#include "linker/emit/node_context.h"
#include "linker/image/image_block.h"
#include "linker/workspace/assembly_reader.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/engine_platform.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"
#include "linker/workspace/link_workspace.h"
#include "tests/kit/assembly_writer.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/little_endian_bytes.h"
#include "tests/kit/recording_code_gen_driver.h"
#include "tests/linker/emit/emitter_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using TestKit::Bytes;
using TestKit::FunctionGraphWriter;
using TestKit::putU32;
using Type = FunctionValueType;

// Node kinds, held in the low eight bits of the header; nodeHeader puts the size exponents right
// above them.
constexpr std::uint32_t kUniform = 12;
constexpr std::uint32_t kGreyBitmap = 32;
constexpr std::uint32_t kColourBitmap = 33;
// Marks a node that carries a function: one more word holds the offset of the function data, which
// GraphBuilder stores directly behind that word.
constexpr std::uint32_t kNodeFunctionBit = 1u << 16;

// Packs the kind from bit 0, the width exponent from bit 8 and the height exponent from bit 12,
// then ORs in the extra bits. Nothing is masked, so an exponent above 15 would spill into its
// neighbour. For kUniform, 11 and 8 the result is 0x8B0C.
std::uint32_t nodeHeader(std::uint32_t kind, std::uint32_t width, std::uint32_t height, std::uint32_t extra = 0)
{
    return kind | (width << 8) | (height << 12) | extra;
}

// A graph assembly whose nodes are uniform nodes, optionally with a node
// function; each function graph is stored right after its node's fields.
class GraphBuilder {
public:
    GraphBuilder& node(std::uint32_t header) { return add(header, std::nullopt); }
    GraphBuilder& functionNode(const FunctionGraphWriter& function)
    {
        return add(nodeHeader(kUniform, 0, 0, kNodeFunctionBit), function.bytes());
    }
    // A node of any kind: its header, its leading body words, then, when a
    // function is given, the function's data offset and the function.
    GraphBuilder& fieldsNode(std::uint32_t header, std::initializer_list<std::uint32_t> fields,
                             std::optional<Bytes> function = std::nullopt)
    {
        return add(header, std::move(function), fields);
    }
    TestKit::AssemblyWriter& writer() { return writer_; }

    Bytes build() { return writer_.build(); }

private:
    // Common end of the three public node methods: writes the header, the field words, then the
    // optional function, and keeps chunkSize_ in step so that the offsets of later functions stay
    // right.
    GraphBuilder& add(std::uint32_t header, std::optional<Bytes> function, std::initializer_list<std::uint32_t> fields = {})
    {
        Bytes bytes;
        putU32(bytes, header);
        for (std::uint32_t field : fields) {
            putU32(bytes, field);
        }
        if (function) {
            // The offset counts from the start of the data chunk, not from the node. The extra 4
            // is the offset word itself, which has yet to be written: for a first node with no
            // fields this gives 0 + 4 + 4 = 8, the byte right behind that word.
            putU32(bytes, chunkSize_ + static_cast<std::uint32_t>(bytes.size()) + 4);
            bytes.insert(bytes.end(), function->begin(), function->end());
        }
        // Rounds the node up to whole words, so a node of 13 bytes moves the next one on by 16.
        // This has to agree with the way the writer places nodes, or each later function offset
        // would point to the wrong bytes.
        chunkSize_ += static_cast<std::uint32_t>((bytes.size() + 3) / 4 * 4);
        writer_.node(bytes);
        return *this;
    }

    TestKit::AssemblyWriter writer_;
    // Offset in the data chunk at which the next node's header will start; a multiple of 4 after
    // each add.
    std::uint32_t chunkSize_ = 0;
};

// Accepted assemblies, kept alive as long as the emitter may read them.
class Build : public EmitterFixture {
public:
    // Fixes duplicate elimination at 0 and passes the size limit on. A limit of 0 means no limit,
    // as the NoMaximum case below shows.
    explicit Build(std::uint32_t platform = EnginePlatform::kNeonNoJit, std::uint32_t maxSize = 0)
        : EmitterFixture(platform, 0, maxSize)
    {
    }
};

// A graph with one SET. The constant has to be added first, because the SET refers to it by the
// index that floatConstant returns.
FunctionGraphWriter setVariable(std::uint16_t variable, float value)
{
    FunctionGraphWriter graph;
    const std::uint16_t constant = graph.floatConstant(value);
    graph.setVariable(1, Type::Float, constant, variable);
    return graph;
}

// Reads the variables in the order given and adds them up, so that each GET is used. An empty list
// gives a graph without nodes.
FunctionGraphWriter getVariables(std::initializer_list<std::uint16_t> variables)
{
    FunctionGraphWriter graph;
    std::uint16_t sum = FunctionGraphWriter::none;
    for (std::uint16_t variable : variables) {
        const std::uint16_t get = graph.getVariable(1, Type::Float, variable);
        // The first GET becomes the sum itself; an Add appears only from the second variable on.
        // For {3, 1} the nodes are GET 3, GET 1 and one Add.
        sum = sum == FunctionGraphWriter::none ? get : graph.op(FunctionNodeOp::Add, Type::Float, {sum, get});
    }
    return graph;
}

FunctionGraphWriter constant(float value)
{
    FunctionGraphWriter graph;
    graph.floatConstant(value);
    return graph;
}

// ---------------------------------------------------------------------------
// Size clamp

TEST(BinaryEmitterSizeClamp, ExponentsAboveTheMaximumImageSize)
{
    struct Case {
        const char* name;
        std::uint32_t maxSize;
        std::uint32_t header;
        std::uint32_t expected;
        bool message;
    };
    const std::uint32_t sourced = 2u << 24; // a source pixel format in bits 24-29
    // The limit acts through its whole base-2 logarithm: 1000 allows exponent 9, since 512 fits
    // and 1024 does not, while 1024 allows 10 and 2 allows 1. Width and height are cut separately,
    // and the other header bits stay. Bitmaps with something in bits 24 to 29 keep their size and
    // give a message instead; bits 30 and 31 alone do not count as a source format.
    const Case cases[] = {
        {"NoMaximum", 0, nodeHeader(kUniform, 15, 15), nodeHeader(kUniform, 15, 15), false},
        {"FirstExponent", 1000, nodeHeader(kUniform, 11, 8), nodeHeader(kUniform, 9, 8), false},
        {"SecondExponent", 1000, nodeHeader(kUniform, 3, 12), nodeHeader(kUniform, 3, 9), false},
        {"WithinTheMaximum", 1024, nodeHeader(kUniform, 10, 10), nodeHeader(kUniform, 10, 10), false},
        {"PowerOfTwoMaximum", 1024, nodeHeader(kUniform, 11, 10), nodeHeader(kUniform, 10, 10), false},
        {"SourcedGreyBitmapKeepsItsSize", 1000, nodeHeader(kGreyBitmap, 11, 8, sourced),
         nodeHeader(kGreyBitmap, 11, 8, sourced), true},
        {"SourcedColourBitmapKeepsItsSize", 1000, nodeHeader(kColourBitmap, 8, 11, 63u << 24),
         nodeHeader(kColourBitmap, 8, 11, 63u << 24), true},
        {"BitmapFromAnInputIsClamped", 1000, nodeHeader(kGreyBitmap, 11, 8, 3u << 30),
         nodeHeader(kGreyBitmap, 9, 8, 3u << 30), false},
        {"OtherBitsKept", 2, nodeHeader(kUniform, 4, 4, 0x00F30000u), nodeHeader(kUniform, 1, 1, 0x00F30000u), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new emitter for each case, because the limit is fixed at construction and messages
        // pile up in the environment.
        Build build(EnginePlatform::kNeonNoJit, c.maxSize);
        GraphBuilder graph;
        graph.node(c.header);
        build.add(graph.build());
        ASSERT_EQ(build.emitter->nodes.size(), 1u);
        EXPECT_EQ(build.emitter->nodes[0].header, c.expected);
        // Compares the whole list of codes, so a surplus message fails the case as well as a
        // lacking one.
        EXPECT_EQ(build.messageCodes(), c.message ? std::vector<std::uint32_t>{BinaryEmitter::kSizeClampMessage}
                                                  : std::vector<std::uint32_t>{});
        if (c.message) {
            EXPECT_EQ(build.environment.messages()[0].severity, 0u);
            EXPECT_EQ(build.environment.messages()[0].text, BinaryEmitter::kSizeClampText);
        }
    }
}

// ---------------------------------------------------------------------------
// Graphs, outputs, inputs, layout rows

TEST(BinaryEmitterGraphs, NodesOutputsAndLayoutRows)
{
    // Three graphs of 2, 1 and 3 nodes. The size exponents run from 1 to 6 across them, which lets
    // the header alone tell which source node ended up at which global index.
    Build build;
    GraphBuilder first;
    first.node(nodeHeader(kUniform, 1, 1)).node(nodeHeader(kUniform, 2, 2));
    // The last argument is the node's index within its own graph. Here it equals the global index
    // because this graph is added first.
    first.writer().output(0x10, TestKit::imageOutputDescriptor(3, 1, true), 1);
    GraphBuilder untagged;
    untagged.node(nodeHeader(kUniform, 3, 3));
    untagged.writer().output(0x20, TestKit::valueOutputDescriptor(ValueType::kFloat2), 0);
    GraphBuilder second;
    second.node(nodeHeader(kUniform, 4, 4)).node(nodeHeader(kUniform, 5, 5)).node(nodeHeader(kUniform, 6, 6));
    second.writer().assemblyUid(0x99).output(0x30, TestKit::imageOutputDescriptor(5, 0, false), 2);

    build.add(first.build(), 7);
    EXPECT_EQ(build.emitter->graphCounter, 0x80000001u) << "the first graph";
    // Caller tag 0 means the graph gets no layout row, though its nodes, outputs and graph count
    // are kept like those of the others.
    build.add(untagged.build(), 0);
    build.add(second.build(), 8);
    EXPECT_EQ(build.emitter->graphCounter, 0x80000003u);

    BinaryEmitter& emitter = *build.emitter;
    ASSERT_EQ(emitter.nodes.size(), 6u);
    // A row is an index into layoutKeys, not a graph number: the untagged graph has -1 and takes
    // no row, so the third graph gets row 1 rather than 2.
    const std::int32_t rows[] = {0, 0, -1, 1, 1, 1};
    const std::uint32_t inGraph[] = {0, 1, 0, 0, 1, 2};
    for (std::uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(emitter.nodes[i].index, i);
        EXPECT_EQ(emitter.nodes[i].indexInGraph, inGraph[i]);
        EXPECT_EQ(emitter.nodes[i].layoutRow, rows[i]);
        // Reads the width exponent back from bits 8 to 11; it was built as the global index plus
        // one.
        EXPECT_EQ((emitter.nodes[i].header >> 8) & 0xFu, i + 1);
        EXPECT_NE(emitter.nodes[i].block, nullptr);
    }
    ASSERT_EQ(emitter.layoutKeys.size(), 2u);
    EXPECT_EQ(emitter.layoutKeys[0].callerTag, 7u);
    EXPECT_EQ(emitter.layoutKeys[0].nodeCount, 2u);
    EXPECT_EQ(emitter.layoutKeys[1].assemblyUid, 0x99u);
    EXPECT_EQ(emitter.layoutKeys[1].callerTag, 8u);
    EXPECT_EQ(emitter.layoutKeys[1].nodeCount, 3u);

    const OutputSlot& image = emitter.outputs.at(0x10);
    EXPECT_EQ(image.type, ValueType::kImage);
    // The descriptor's first two arguments, 3 and 1, come back packed as 0x31.
    EXPECT_EQ(image.packedFormat, (3u << 4) | 1u);
    EXPECT_EQ(image.node, 1u);
    EXPECT_EQ(image.flags, OutputSlot::kExported | OutputSlot::kOutputFlag);
    const OutputSlot& value = emitter.outputs.at(0x20);
    EXPECT_EQ(value.type, ValueType::kFloat2);
    // A value output has no pixel format, which is stored as all ones.
    EXPECT_EQ(value.packedFormat, 0xFFFFFFFFu);
    EXPECT_EQ(value.node, 2u);
    EXPECT_EQ(value.flags, OutputSlot::kExported);
    // Local node 2 behind the three nodes of the earlier graphs: 3 + 2 = 5.
    EXPECT_EQ(emitter.outputs.at(0x30).node, 5u);
    EXPECT_EQ(build.statistics.counters[0], 6u) << "one per translated node, over every graph";
}

Bytes words(std::initializer_list<std::uint32_t> values)
{
    Bytes bytes;
    for (std::uint32_t value : values) {
        putU32(bytes, value);
    }
    return bytes;
}

TEST(BinaryEmitterGraphs, InputDefaultsAndFixedValues)
{
    // The same default words are read under both format versions. From version 8 an image input
    // takes four of them; in version 7 it takes none, so input 0x7 gets 61 instead of 71. Strings
    // and the unknown type take no words in either.
    for (std::uint16_t version : {7, 8}) {
        SCOPED_TRACE(version);
        Build build;
        // Just the first of the four fixed words reaches the slot, since the input is a single
        // float.
        build.fixedInputs[0x3] = FixedInputValue{false, {70, 71, 72, 73}};
        // With the first member true the default stays in place, 41 to 43 here, but the slot is
        // still marked as resolved at link time.
        build.fixedInputs[0x4] = FixedInputValue{true, {}};
        build.fixedInputs[0x6] = FixedInputValue{false, {90, 91, 92, 93}}; // an image: never applied
        GraphBuilder graph;
        graph.node(nodeHeader(kUniform, 0, 0));
        graph.writer()
            .formatVersion(version)
            .input(ValueType::kFloat2, 0x1)
            .input(ValueType::kString, 0x2)
            .input(ValueType::kFloat, 0x3)
            .input(ValueType::kInteger3, 0x4)
            .input(15, 0x5) // a type the reader does not know
            .input(ValueType::kImage, 0x6)
            .input(ValueType::kFloat, 0x7)
            .inputDefaults(words({11, 12, 31, 41, 42, 43, 61, 62, 63, 64, 71}));
        // The fixed values have to be in the map by now. The emitter was given the map's address
        // when the fixture was built, which is why filling it afterwards still works.
        build.add(graph.build(), 5);

        const LinkerMap<std::uint32_t, InputSlot>& inputs = build.emitter->inputs;
        // An unknown type yields no slot but uses up an index: 0x5 would be number 4, so the image
        // that follows has index 5.
        EXPECT_EQ(inputs.count(0x5), 0u);
        struct Expected {
            std::uint32_t uid;
            std::uint32_t index;
            std::uint32_t flags;
            std::vector<std::uint32_t> value;
        };
        const bool imageWords = version >= 8;
        // Words beyond the components of a type are expected as 0, so a two-component input ends
        // in two zeros.
        const Expected expected[] = {
            {0x1, 0, 0, {11, 12, 0, 0}},
            {0x2, 1, 0, {0, 0, 0, 0}},
            {0x3, 2, InputSlot::kResolvedAtLink, {70, 0, 0, 0}},
            {0x4, 3, InputSlot::kResolvedAtLink, {41, 42, 43, 0}},
            {0x6, 5, 0, imageWords ? std::vector<std::uint32_t>{61, 62, 63, 64} : std::vector<std::uint32_t>{0, 0, 0, 0}},
            {0x7, 6, 0, {imageWords ? 71u : 61u, 0, 0, 0}},
        };
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.uid);
            const InputSlot& slot = inputs.at(e.uid);
            EXPECT_EQ(slot.uid, e.uid);
            EXPECT_EQ(slot.index, e.index);
            EXPECT_EQ(slot.flags, e.flags);
            EXPECT_EQ(std::vector<std::uint32_t>(slot.value, slot.value + 4), e.value);
            // The graph was added with caller tag 5 as the first tagged one, which makes its
            // layout row 0.
            EXPECT_EQ(slot.layoutRow, 0);
            // Adding a graph assigns no slot yet; all ones stands for none.
            EXPECT_EQ(slot.slot, 0xFFFFFFFFu);
        }
    }
}

// ---------------------------------------------------------------------------
// Variables, dependencies and the function cache across graphs

// Node links are dependencies in body order, repeats included; only
// dependencies on variables clear the translator's flag 0x40.
TEST(BinaryEmitterVariables, NodeLinksKeepTheirOrderAndTheTranslatorFlag)
{
    constexpr std::uint32_t kLinkedPair = 18;
    constexpr std::uint32_t kFunctionParameter = 0x40;
    Build build;
    GraphBuilder graph;
    graph.node(nodeHeader(kUniform, 0, 0)).node(nodeHeader(kUniform, 0, 0));
    // The leading word selects the parameter form: 2 announces a function offset behind the links,
    // 1 a constant word, here 0x3F800000, which is 1.0f. The links sit between the two, so node 2
    // reads nodes 1 and 0, and node 3 reads node 0 twice.
    graph.fieldsNode(nodeHeader(kLinkedPair, 0, 0), {2, 1, 0}, constant(0.5f).bytes()); // function parameter
    graph.fieldsNode(nodeHeader(kLinkedPair, 0, 0), {1, 0, 0, 0x3F800000u});            // constant parameter
    build.add(graph.build());

    BinaryEmitter& emitter = *build.emitter;
    ASSERT_EQ(emitter.nodes.size(), 4u);
    EXPECT_EQ(emitter.nodes[2].dependencies, (LinkerVector<std::uint32_t>{1, 0})) << "body order";
    EXPECT_NE(emitter.nodes[2].flags & kFunctionParameter, 0u);
    EXPECT_EQ(emitter.nodes[3].dependencies, (LinkerVector<std::uint32_t>{0, 0})) << "a node read twice";
    EXPECT_EQ(emitter.nodes[3].flags & kFunctionParameter, 0u);
}

TEST(BinaryEmitterVariables, GetDependsOnTheLastSetOfItsGraph)
{
    // The SETs are node 1 for variable 1 and node 5 for variable 3; the GETs are nodes 4 and 7.
    // Plain nodes in between keep graph indices from matching variable numbers.
    Build build;
    GraphBuilder graph;
    graph.node(nodeHeader(kUniform, 0, 0));
    graph.functionNode(setVariable(1, 1.0f));
    graph.node(nodeHeader(kUniform, 0, 0));
    graph.node(nodeHeader(kUniform, 0, 0));
    graph.functionNode(getVariables({3})); // node 4: before any SET of 3
    graph.functionNode(setVariable(3, 2.0f));
    graph.node(nodeHeader(kUniform, 0, 0));
    graph.functionNode(getVariables({3, 1})); // node 7
    build.add(graph.build());

    BinaryEmitter& emitter = *build.emitter;
    ASSERT_EQ(emitter.nodes.size(), 8u);
    // Node 7 reads variable 3 first and variable 1 second, which would give 5 and then 1; the
    // expected list is sorted by node index.
    EXPECT_EQ(emitter.nodes[7].dependencies, (LinkerVector<std::uint32_t>{1, 5})) << "ascending";
    EXPECT_TRUE(emitter.nodes[4].dependencies.empty());
    // One message, from node 4: its variable 3 is set later, by node 5, and a later SET does not
    // count.
    EXPECT_EQ(build.messageCodes(), std::vector<std::uint32_t>{12292});
    // Slots are counted up to the highest variable number used, so the unused variables 0 and 2
    // take slots too.
    EXPECT_EQ(emitter.slotCounters[1], 4u) << "variables 0 to 3 of the first graph";
    EXPECT_TRUE(emitter.variables.empty()) << "the table lives for one graph";
}

TEST(BinaryEmitterVariables, EachGraphGetsItsOwnVariableSlotsAndTable)
{
    Build build;
    GraphBuilder first;
    first.functionNode(setVariable(2, 1.0f));
    // Reads variable 2, which only the first graph sets, and sets variable 0. The highest number
    // is again 2, so this graph also takes three slots.
    GraphBuilder second;
    second.functionNode(getVariables({2})).functionNode(setVariable(0, 1.0f));
    build.add(first.build());
    EXPECT_EQ(build.emitter->slotBase, 0u);
    build.add(second.build());
    EXPECT_EQ(build.emitter->slotBase, 3u) << "after the first graph's variables 0 to 2";
    EXPECT_EQ(build.emitter->slotCounters[1], 6u) << "variable 2 of the second graph is slot 3 + 2";
    EXPECT_EQ(build.messageCodes(), std::vector<std::uint32_t>{12292}) << "a SET of another graph does not count";
}

TEST(BinaryEmitterFunctionCache, SharedAcrossGraphsUnlessUsingVariables)
{
    // Bytecode platform, where each compiled function has a block of its own, so comparing block
    // pointers tells whether code was shared. Nodes 0 to 2 belong to the first graph, nodes 3 and
    // 4 to the second.
    Build build;
    GraphBuilder first;
    first.functionNode(constant(0.5f)).functionNode(setVariable(0, 1.0f)).functionNode(setVariable(0, 1.0f));
    GraphBuilder second;
    second.functionNode(constant(0.5f)).functionNode(setVariable(0, 1.0f));
    build.add(first.build());
    build.add(second.build());

    const LinkerVector<NodeRecord>& nodes = build.emitter->nodes;
    ASSERT_EQ(nodes.size(), 5u);
    for (const NodeRecord& node : nodes) {
        // Without this check two missing functions would compare as equal blocks below.
        ASSERT_NE(node.function.block, nullptr);
    }
    EXPECT_EQ(nodes[3].function.block, nodes[0].function.block) << "a constant function is shared by both graphs";
    EXPECT_EQ(nodes[2].function.block, nodes[1].function.block) << "shared within one graph";
    EXPECT_NE(nodes[4].function.block, nodes[1].function.block) << "but compiled again for the next graph";
    EXPECT_NE(nodes[4].function.block->size, 0u);
    EXPECT_EQ(build.emitter->functionCode.size(), 1u) << "entries using variables are dropped at a graph's end";
}

TEST(BinaryEmitterFunctionCache, SeedOfTheNodeIsPartOfTheKey)
{
    // Two node-function nodes whose common tail reads a seed constant.
    const std::uint32_t seedConstantForm = 1u << 22;
    // Nodes laid out by hand as header, seed word, function offset and function. All three carry
    // the same function bytes, so the seeds 5, 5 and 6 are the one thing that can separate their
    // keys.
    Bytes image;
    {
        TestKit::AssemblyWriter writer;
        FunctionGraphWriter function = constant(0.5f);
        const Bytes functionBytes = function.bytes();
        std::uint32_t chunk = 0;
        for (std::uint32_t seed : {5u, 5u, 6u}) {
            Bytes node;
            putU32(node, nodeHeader(kUniform, 0, 0, kNodeFunctionBit | seedConstantForm));
            putU32(node, seed);
            // Skips header, seed and offset word, 12 bytes in all, to reach the function behind
            // them.
            putU32(node, chunk + 12);
            node.insert(node.end(), functionBytes.begin(), functionBytes.end());
            chunk += static_cast<std::uint32_t>((node.size() + 3) / 4 * 4);
            writer.node(node);
        }
        image = writer.build();
    }
    Build build;
    build.add(image);
    const LinkerVector<NodeRecord>& nodes = build.emitter->nodes;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[1].function.block, nodes[0].function.block);
    EXPECT_NE(nodes[2].function.block, nodes[0].function.block);
}

TEST(BinaryEmitterFunctionCache, MachineCodeOffsetsInTheNodeFunctionSlots)
{
    // On this machine-code platform functions share one code block, so a function is told apart by
    // its offset there and not by its block.
    Build build(EnginePlatform::kStdc);
    TestKit::CodeGenRecording recording;
    const CodeGenDriverTable table = recording.table();
    // Has to happen before the first graph is added, as functions are compiled while adding. The
    // emitter gets only the address, so the table must outlive the add calls.
    build.emitter->codeGenDrivers = &table;
    GraphBuilder first;
    first.functionNode(constant(0.5f)).functionNode(constant(0.25f));
    GraphBuilder second;
    second.functionNode(constant(0.25f));
    build.add(first.build());
    build.add(second.build());

    const LinkerVector<NodeRecord>& nodes = build.emitter->nodes;
    ASSERT_EQ(nodes.size(), 3u);
    // 0.5f lands at 0 and 0.25f at 16, because each function fills 16 bytes. The second graph's
    // 0.25f is found in the cache and answers 16 again, which leaves two compilations and the
    // cursor at 32.
    const std::uint32_t offsets[] = {0, 16, 16};
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nodes[i].function.block, build.emitter->codeBlock);
        EXPECT_EQ(nodes[i].function.value, offsets[i]);
    }
    EXPECT_EQ(recording.callsOf(TestKit::CodeGenCall::CompileGraph).size(), 2u);
    EXPECT_EQ(build.emitter->codeCursor.position(), 32u);
    EXPECT_FALSE(build.emitter->codeGenerationFailed);
}

// ---------------------------------------------------------------------------
// Per-node context and keys, without translation

TEST(NodeContextVariables, TrackedInputsAndVariableOperations)
{
    std::uint64_t options[5] = {0, 255, 0, 255, 0x10000};
    LinkEnvironment environment(EnginePlatform::kNeonNoJit, options, nullptr);
    EmitterState emitter(&environment);
    // Node records have to exist before a context is made for nodes 5 and 7, as no graph is added
    // here.
    emitter.nodes.resize(8);
    emitter.inputs[0x42].uid = 0x42;

    UsageLists setter;
    // The first member tells the operation, 1 for a SET and 0 for a GET; the second is the
    // variable number.
    setter.variableOps.push_back(VarOp{1, 3});
    UsageLists reader;
    reader.inputUids = {0x42, 0x99};
    reader.variableOps = {VarOp{0, 3}, VarOp{0, 3}, VarOp{0, 9}};

    NodeContext(emitter, 0, 5).trackVariables(setter);
    // The table grows just far enough for variable 3. Entries without a SET hold all ones, and
    // entry 3 holds the node that set it.
    EXPECT_EQ(emitter.variables, (LinkerVector<std::uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 5}));
    NodeContext node7(emitter, 0, 7);
    node7.trackVariables(reader);
    // The second pass repeats the same reads: neither the dependency on node 5 nor the consumer
    // entry is doubled, but the message for variable 9 comes once per pass.
    node7.trackVariables(reader);
    EXPECT_EQ(emitter.scratch.dependencies, (LinkerVector<std::uint32_t>{5})) << "no repeat of the last element";
    EXPECT_EQ(emitter.inputs[0x42].consumers, (LinkerVector<std::uint32_t>{7})) << "unknown uids are skipped";
    EXPECT_EQ(environment.messages().size(), 2u) << "variable 9 read twice before any SET";
}

TEST(FunctionDataLength, WalksTheNodesAndFindsRenamedInputs)
{
    const InputRenameMap renames{{0x42, 0x77}};
    FunctionGraphWriter reads;
    reads.floatConstant(1.0f);
    const std::uint16_t input = reads.graphInput(Type::Float, 0x42);
    reads.op(FunctionNodeOp::Add, Type::Float, {0, input});
    // Taken before the trailing bytes are added, so the expected extent ends where the last node
    // does.
    const std::uint64_t readsLength = reads.bytes().size();
    reads.appendTrailing({1, 2, 3, 4});

    FunctionGraphWriter other;
    other.graphInput(Type::Float, 0x43);

    FunctionGraphWriter misaligned(2);
    misaligned.graphInput(Type::Float, 0x42);

    FunctionGraphWriter truncated;
    truncated.floatConstant(1.0f);
    // Announces three nodes where one is stored. The walk has to stop at the end of the bytes and
    // answer their full length.
    truncated.setCount(3);

    struct Case {
        const char* name;
        // A reference, so the graph writers above have to live as long as the case table.
        const FunctionGraphWriter& graph;
        bool check;
        std::uint64_t length;
        bool renamed;
    };
    const Case cases[] = {
        {"TrailingBytesAreNotPartOfIt", reads, true, readsLength, true},
        {"CheckOff", reads, false, readsLength, false},
        {"OtherUid", other, true, other.bytes().size(), false},
        {"UidAtTheNextAlignedAddress", misaligned, true, misaligned.bytes().size(), true},
        {"CountBeyondTheBytes", truncated, true, truncated.bytes().size(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestKit::PlacedBytes placed = c.graph.place();
        const FunctionDataExtent extent = functionDataLength(placed.span(), &renames, c.check);
        EXPECT_EQ(extent.length, c.length);
        EXPECT_EQ(extent.renamed, c.renamed);
    }
    EXPECT_EQ(functionDataLength(ByteSpan(), &renames, true).length, 0u);
}

TEST(FunctionCodeKeys, GraphCounterCountsOnlyForRenamedInputs)
{
    const std::uint8_t bytes[] = {1, 0, 4, 0x10, 0, 0, 0, 0};
    const std::uint32_t list[] = {3, 4};
    FunctionCodeKey a;
    a.primary = FunctionPart{bytes, sizeof bytes, 0, 0};
    a.seed.word = 9;
    a.inputCount = 2;
    a.inputList = reinterpret_cast<const std::uint8_t*>(list);
    a.inputListBytes = sizeof list;
    a.graphCounter = 0x80000001u;
    FunctionCodeKey b = a;
    // Same function in another graph. As long as no part is marked renamed, neither equality nor
    // the hash looks at the counter.
    b.graphCounter = 0x80000002u;
    EXPECT_TRUE(functionCodeKeysEqual(a, b));
    EXPECT_EQ(hashFunctionCodeKey(a), hashFunctionCodeKey(b));

    // A renamed input may stand for another input in each graph, so from here on the counter
    // separates the keys.
    a.primary.renamed = b.primary.renamed = 1;
    EXPECT_FALSE(functionCodeKeysEqual(a, b));
    EXPECT_NE(hashFunctionCodeKey(a), hashFunctionCodeKey(b));
    b.graphCounter = a.graphCounter;
    EXPECT_TRUE(functionCodeKeysEqual(a, b));

    FunctionCodeKey shortList = a;
    const std::uint32_t padded[] = {3, 0};
    shortList.inputList = reinterpret_cast<const std::uint8_t*>(padded);
    // The count stays 2 while only one word is backed by bytes. The second word then reads as 0,
    // which makes the list equal to the full {3, 0} of zeroEnd but not to {3, 4}.
    shortList.inputListBytes = 4;
    FunctionCodeKey zeroEnd = a;
    zeroEnd.inputList = reinterpret_cast<const std::uint8_t*>(padded);
    EXPECT_TRUE(functionCodeKeysEqual(shortList, zeroEnd)) << "words beyond the list's bytes read as 0";
    EXPECT_EQ(hashFunctionCodeKey(shortList), hashFunctionCodeKey(zeroEnd));
    EXPECT_FALSE(functionCodeKeysEqual(shortList, a));
}

} // namespace
