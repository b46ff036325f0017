// Engine binaries made by BinaryEmitter::finalize after addGraph (and the
// emit-time requests), each read back by the stand-in engine's reader.
#include "linker/binary/binary_finalizer.h"
#include "linker/emit/binary_emitter.h"

#include "linker/emit/code_gen_driver.h"
#include "linker/function/constant_pool.h"
#include "linker/image/binary_fixup_kinds.h"
#include "linker/image/image_block.h"
#include "linker/workspace/assembly_reader.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/engine_platform.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"
#include "linker/workspace/link_workspace.h"
#include "platform/engine/engine_binary_reader.h"
#include "tests/kit/assembly_writer.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/linker/emit/emitter_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <span>
#include <vector>

namespace {

using StandInEngine::EngineBinaryReader;
using StandInEngine::EngineBinaryView;
using TestKit::Bytes;
using TestKit::EngineGraphWriter;

// Stands in the place of a number for things that are not in the binary: the index of a dropped
// node, or the slot of an input that got no words.
constexpr std::uint32_t kDropped = 0xFFFFFFFFu;
// Fills holes between values in the defaults block, whereas kPad fills the words after the last
// value up to a multiple of four. kPad equals kDropped in value but is compared with data words,
// not with indexes.
constexpr std::uint32_t kFree = 0xFFDDFFDDu;
constexpr std::uint32_t kPad = 0xFFFFFFFFu;

std::uint32_t f32(float value) { return std::bit_cast<std::uint32_t>(value); }

// A graph assembly written node by node: uniform nodes, nodes of kind 6
// that read one earlier node, and inputs of any value type with their
// default words.
class RawGraph {
public:
    explicit RawGraph(std::uint32_t uid = 0x51) { writer_.assemblyUid(uid); }

    // The node methods return the node's index within this graph, counted from 0. Later nodes and
    // outputs link to that number, so a source has to be added before its reader.
    std::uint32_t uniform() { return add({12}); }
    // A kind-6 node: one node link, nothing else.
    std::uint32_t reader(std::uint32_t source) { return add({6, source}); }
    // A kind-7 node: four selector bytes and two node links.
    std::uint32_t combine(std::uint32_t first, std::uint32_t second) { return add({7, 0x03020100u, first, second}); }
    // A kind-10 node reading the image input of that uid.
    std::uint32_t inputReader(std::uint32_t uid) { return add({10u | 1u << 24, uid}); }
    // The default words of all inputs form one run in the order of the calls. The run is kept here
    // and handed to the writer complete each time, so it has to grow with every input rather than
    // start afresh.
    void input(std::uint32_t type, std::uint32_t uid, std::vector<std::uint32_t> defaults)
    {
        writer_.input(type, uid);
        for (std::uint32_t word : defaults) {
            TestKit::putU32(defaults_, word);
        }
        writer_.inputDefaults(defaults_);
    }
    void output(std::uint32_t uid, std::uint32_t node)
    {
        writer_.output(uid, TestKit::imageOutputDescriptor(1, 0, false), node);
    }
    // Leaves the graph usable: it can be built, extended with another input and built again.
    Bytes build() const { return writer_.build(); }

private:
    std::uint32_t add(std::vector<std::uint32_t> words)
    {
        Bytes bytes;
        for (std::uint32_t word : words) {
            TestKit::putU32(bytes, word);
        }
        writer_.node(bytes);
        // Has to advance once per node handed to the writer, or links would point at the wrong
        // nodes.
        return nodes_++;
    }

    TestKit::AssemblyWriter writer_;
    Bytes defaults_;
    std::uint32_t nodes_ = 0;
};

// One emitter with its environment; the assembly images live as long as it.
// Duplicate elimination is off unless asked for: the fixtures repeat nodes.
class Link : public EmitterFixture {
public:
    explicit Link(std::uint32_t platform = EnginePlatform::kNeonNoJit, std::uint64_t dedup = 0)
        : EmitterFixture(platform, dedup)
    {
    }

    using EmitterFixture::add;
    std::uint32_t add(const EngineGraphWriter& graph, std::uint32_t tag = 1) { return add(graph.build(), tag); }
    std::uint32_t add(const RawGraph& graph) { return add(graph.build()); }

    // Finalizes and reads the binary back; fails the test when either step does.
    const EngineBinaryView& finalize()
    {
        // A function that returns a value cannot use the ASSERT macros, so a failed step is
        // recorded and the caller goes on with whatever the view holds at that point.
        EXPECT_TRUE(finalizeBinary(*emitter, binary));
        const StandInEngine::ReadStatus status =
            EngineBinaryReader::read(std::span<const std::uint8_t>(binary.data(), binary.size()), view);
        EXPECT_TRUE(status.ok()) << StandInEngine::readErrorName(status.error) << " at " << status.offset;
        return view;
    }

    // Offsets here and in the two readers below count from the start of the binary, so a position
    // inside a node or section needs that part's offset added. There is no range check; the caller
    // has to stay inside the binary.
    Bytes bytes(std::uint64_t offset, std::uint64_t count) const
    {
        return Bytes(binary.data() + offset, binary.data() + offset + count);
    }
    std::uint32_t u32At(std::uint64_t offset) const
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            // Assembled byte by byte, which gives the little-endian value on any host and needs no
            // alignment. The widening to 32 bits comes before the shift so that the top byte does
            // not land in a sign bit.
            value |= std::uint32_t{binary.data()[offset + i]} << (8 * i);
        }
        return value;
    }
    std::uint16_t u16At(std::uint64_t offset) const
    {
        return static_cast<std::uint16_t>(binary.data()[offset] | binary.data()[offset + 1] << 8);
    }

    AlignedBytes binary;
    EngineBinaryView view;
};

// Keeps the order of the rows in the binary, so a comparison with a sorted list also checks that
// the rows ascend.
std::vector<std::uint32_t> rowUids(const EngineBinaryView& view)
{
    std::vector<std::uint32_t> uids;
    for (const auto& row : view.inputs) {
        uids.push_back(row.uid);
    }
    return uids;
}

std::vector<std::uint32_t> rowSlots(const EngineBinaryView& view)
{
    std::vector<std::uint32_t> slots;
    for (const auto& row : view.inputs) {
        slots.push_back(row.slot);
    }
    return slots;
}

// One entry per node of the emitter, dropped ones included: the position is the node's global
// index, the value its number in the binary or kDropped.
std::vector<std::uint32_t> finalIndices(const BinaryEmitter& emitter)
{
    std::vector<std::uint32_t> indices;
    for (const NodeRecord& node : emitter.nodes) {
        indices.push_back(node.index);
    }
    return indices;
}

// ---------------------------------------------------------------------------
// Input slots and the input defaults block

struct PackedInput {
    // In the table below, codes 0 to 3 are floats of one to four words, 4, 8 and 9 are integers of
    // one, two and three words, and 5 is an image.
    std::uint32_t type;
    std::uint32_t uid;
    std::vector<std::uint32_t> defaults;
};

struct PackingCase {
    const char* what;
    std::vector<PackedInput> inputs;
    std::vector<std::uint32_t> slots; // per row, ascending uid
    std::vector<std::uint32_t> words; // the whole defaults block
    // Words up to the end of the last value, holes included but end padding not: the first case
    // uses 7 of its 8 words.
    std::uint32_t inputWords;
    // The power of two that covers the words: 7 words give 3 and 4 words give 2. The case with a
    // single word still has 2.
    std::uint8_t slotExponent;
};

TEST(FinalizeInputPacking, SlotsHolesAndPadding)
{
    const std::uint32_t a = f32(1.0f), b = f32(2.0f), c = f32(3.0f), d = f32(4.0f);
    // A slot is 16 plus the word's place in the block. In the first case the float takes word 0,
    // and the float3 must start at a multiple of four, so it takes word 4 (slot 20) and leaves 1
    // to 3 free. The float2 needs an even word and takes 2 (slot 18); the last float fills word 1
    // (slot 17). Word 7 is padding.
    const PackingCase cases[] = {
        {"holes reused first fit: float, float3, float2, float",
         {{0, 1, {a}}, {2, 2, {b, c, d}}, {1, 3, {c, d}}, {0, 4, {d}}},
         {16, 20, 18, 17},
         {a, d, c, d, b, c, d, kPad},
         7,
         3},
        {"alignment hole left free: float, float4",
         {{0, 1, {a}}, {3, 2, {a, b, c, d}}},
         {16, 20},
         {a, kFree, kFree, kFree, a, b, c, d},
         8,
         3},
        {"a 2-word value skips an odd free word",
         {{0, 1, {a}}, {1, 2, {b, c}}, {0, 3, {d}}},
         {16, 18, 17},
         {a, d, b, c},
         4,
         2},
        {"integers pack like floats: int3, int, int2",
         {{9, 1, {1, 2, 3}}, {4, 2, {7}}, {8, 3, {8, 9}}},
         {16, 19, 20},
         {1, 2, 3, 7, 8, 9, kPad, kPad},
         6,
         3},
        {"image inputs take two zero words",
         {{0, 1, {a}}, {5, 2, {9, 9, 9, 9}}},
         {16, 18},
         {a, kFree, 0, 0},
         4,
         2},
        {"the shared built-in input has slot 0 and no words",
         {{0, 0x80000000u, {a}}, {0, 0x80000002u, {b}}},
         {0, 16},
         {b, kPad, kPad, kPad},
         1,
         2},
    };
    for (const PackingCase& c : cases) {
        SCOPED_TRACE(c.what);
        Link link;
        RawGraph graph;
        // The uniform node only gives the graph something to output. No node reads the inputs, so
        // the rows show the packing alone.
        graph.uniform();
        graph.output(1, 0);
        for (const PackedInput& input : c.inputs) {
            graph.input(input.type, input.uid, input.defaults);
        }
        link.add(graph);
        const EngineBinaryView& view = link.finalize();
        EXPECT_EQ(rowSlots(view), c.slots);
        EXPECT_EQ(view.inputDefaultWords, c.words);
        // The section size is in bytes and includes the padding words.
        EXPECT_EQ(view.inputDefaults.size, 4 * c.words.size());
        EXPECT_EQ(view.inputWords, c.inputWords);
        EXPECT_EQ(view.slotExponent, c.slotExponent);
        std::uint32_t row = 0;
        // Relies on the emitter's table walking in ascending uid, the order in which the expected
        // slots are listed.
        for (const auto& [uid, input] : link.emitter->inputs) {
            EXPECT_EQ(input.slot, c.slots[row++]) << "the slot is kept for the layout table";
        }
    }
}

TEST(FinalizeInputPacking, LinkWithoutInputs)
{
    Link link;
    RawGraph graph;
    graph.output(1, graph.uniform());
    link.add(graph);
    // With no input words the exponent still has to cover the other three counters: 9 words do not
    // fit in 8, so 2^4 = 16 is needed.
    link.emitter->slotCounters[1] = 3;
    link.emitter->slotCounters[2] = 4;
    link.emitter->slotCounters[3] = 2;
    const EngineBinaryView& view = link.finalize();
    EXPECT_TRUE(view.inputs.empty());
    EXPECT_EQ(view.inputDefaults.size, 0u);
    // An offset of 0 means that no block was placed, in contrast to the next test, where an empty
    // block has a place.
    EXPECT_EQ(view.inputDefaults.offset, 0u);
    EXPECT_EQ(view.slotExponent, 4) << "ceil(log2(3 + 4 + 2))";
}

TEST(FinalizeInputPacking, OnlyResolvedInputsStillPlaceAnEmptyBlock)
{
    Link link;
    link.fixedInputs[7] = FixedInputValue{false, {5, 0, 0, 0}};
    RawGraph graph;
    graph.output(1, graph.uniform());
    graph.input(0, 7, {1});
    link.add(graph);
    const EngineBinaryView& view = link.finalize();
    EXPECT_TRUE(view.inputs.empty());
    EXPECT_EQ(view.inputDefaults.size, 0u);
    // The emitter knows an input here, even though it was resolved to a constant, so the block
    // gets an offset while holding no bytes.
    EXPECT_NE(view.inputDefaults.offset, 0u);
    EXPECT_EQ(link.emitter->inputs.at(7).slot, kDropped) << "a constant gets no slot";
}

// A type code without value words must neither reach the packing (no
// alignment of 0) nor get a row the engine would refuse.
TEST(FinalizeInputPacking, InputOfATypeWithoutValueWordsGetsNoWordsAndNoRow)
{
    for (std::uint32_t type : {11u, 12u, 15u}) {
        SCOPED_TRACE(type);
        Link link;
        RawGraph graph;
        graph.output(1, graph.uniform());
        graph.input(0, 3, {f32(1.0f)});
        link.add(graph);
        // Put straight into the emitter's table instead of coming from a graph. Its uid sorts
        // before 3, so if it were packed or given a row, input 3 would move away from slot 16 or
        // stop being the only row.
        InputSlot odd;
        odd.type = type;
        odd.uid = 2;
        link.emitter->inputs[2] = odd;
        const EngineBinaryView& view = link.finalize();
        EXPECT_EQ(rowUids(view), std::vector<std::uint32_t>{3});
        EXPECT_EQ(rowSlots(view), std::vector<std::uint32_t>{16});
        EXPECT_EQ(link.emitter->inputs.at(2).slot, kDropped);
    }
}

TEST(FinalizeInputPacking, MergedAndWiredInputsHaveNoRow)
{
    Link link;
    EngineGraphWriter producer(0x20);
    producer.imageOutput(100, producer.uniform(true));
    link.add(producer);
    EngineGraphWriter consumer(0x21);
    consumer.floatInput(3, 1.0f);
    consumer.floatInput(9, 2.0f);
    consumer.imageInput(12);
    const std::uint32_t reads = consumer.inputReader(12, true);
    consumer.imageOutput(200, consumer.combine(consumer.functionNode(EngineGraphWriter::addInputFunction(9, 1.0f)),
                                               reads));
    link.add(consumer);
    // The wire feeds output 100 into image input 12, which uses up both of them. The alias keeps
    // input 3 and merges 9 into it, so of four names only input 3 and output 200 should remain
    // visible. Both requests name things that exist only once the two graphs have been added.
    link.emitter->emitConnection(12, 100);
    link.emitter->aliasInput(3, 9);

    const EngineBinaryView& view = link.finalize();
    EXPECT_EQ(rowUids(view), std::vector<std::uint32_t>{3});
    EXPECT_EQ(link.emitter->inputs.at(9).slot, link.emitter->inputs.at(3).slot) << "merged takes the kept slot";
    ASSERT_EQ(view.outputs.size(), 1u) << "the wired output is not exported";
    EXPECT_EQ(view.outputs[0].uid, 200u);
    EXPECT_EQ(view.nodes.size(), link.emitter->nodes.size()) << "the producer stays through the wire";
}

// The root's input rows are part of its reservation: thousands of rows and
// consumer lists must land inside the root, not past the output image.
TEST(FinalizeInputPacking, ManyInputRowsFitTheRoot)
{
    Link link;
    RawGraph graph;
    graph.output(1, graph.uniform());
    for (std::uint32_t uid = 1; uid <= 5000; ++uid) {
        graph.input(0, uid, {uid});
    }
    link.add(graph);
    // No node reads these inputs, so the consumer lists are written by hand. The repeated 0 has to
    // collapse to one entry in the binary.
    for (auto& [uid, input] : link.emitter->inputs) {
        input.consumers.assign({0, 0});
    }
    const EngineBinaryView& view = link.finalize();
    ASSERT_EQ(view.inputs.size(), 5000u);
    // One-word values pack without holes: the last of 5000 sits at word 4999, slot 5015.
    EXPECT_EQ(view.inputs.back().slot, 16u + 4999u);
    EXPECT_EQ(view.inputs.back().consumers, std::vector<std::uint32_t>{0}) << "repeats removed";
    EXPECT_EQ(view.inputDefaultWords[4999], 5000u);
}

TEST(FinalizeInputPacking, ConsumerListUpTo4094)
{
    // The two counts on either side of the limit. With 4094 readers the field holds the count and
    // the list follows; 4095 is the field's top value and means that no list is stored, so the row
    // then has no consumers to read.
    for (std::uint32_t readers : {4094u, 4095u}) {
        SCOPED_TRACE(readers);
        Link link;
        EngineGraphWriter graph(0x30);
        graph.imageInput(5);
        for (std::uint32_t i = 0; i < readers; ++i) {
            graph.inputReader(5, false);
        }
        graph.imageOutput(1, 0);
        link.add(graph);
        const EngineBinaryView& view = link.finalize();
        ASSERT_EQ(view.inputs.size(), 1u);
        EXPECT_EQ(view.inputs[0].consumerField, std::min(readers, 4095u));
        EXPECT_EQ(view.inputs[0].consumers.size(), readers < 4095 ? readers : 0u);
    }
}

// Slots that need more than the 16-bit row field refuse the binary rather
// than name another input's words.
TEST(FinalizeInputPacking, SlotBeyond16BitsRefusesTheBinary)
{
    Link link;
    RawGraph graph;
    graph.output(1, graph.uniform());
    graph.input(0, 1, {1});
    link.add(graph);
    // Makes the input words look used up after the first link. Slots start at 16, so a word after
    // 65535 others would get slot 65551, which a 16-bit field cannot hold. The graph then gains a
    // second input and is added again to ask for that word.
    link.emitter->slotCounters[0] = 0xFFFF;
    graph.input(0, 2, {2});
    link.add(graph);
    EXPECT_FALSE(finalizeBinary(*link.emitter, link.binary));
    // A refusal leaves the output empty rather than half written, and reports itself through
    // exactly one message.
    EXPECT_EQ(link.binary.size(), 0u);
    EXPECT_EQ(link.messageCodes(), std::vector<std::uint32_t>{kBinaryRefusedMessage});
}

// ---------------------------------------------------------------------------
// Format and target words

TEST(FinalizeFormat, FormatAndTargetWordsPerPlatform)
{
    struct Case {
        std::uint32_t platform;
        std::uint16_t formatWord;
    };
    const Case cases[] = {
        {EnginePlatform::kIntVkX64, 0x7C90}, {EnginePlatform::kStdc, 0x4090},  {EnginePlatform::kNeonNoJit, 0x6C90},
        {EnginePlatform::kSse2, 0x4C90},     {EnginePlatform::kD3d11X64, 0x2C90}, {EnginePlatform::kIntVkArm64, 0x0490},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        Link link(c.platform);
        RawGraph graph;
        graph.output(1, graph.uniform());
        link.add(graph);
        // The format word is compared with a fixed number per platform, the other fields with what
        // the environment itself answers. That way the test checks that the values are carried
        // over, not what they are.
        const EngineBinaryView& view = link.finalize();
        EXPECT_EQ(view.formatWord, c.formatWord);
        EXPECT_EQ(view.platformId, c.platform);
        EXPECT_EQ(view.jitEnabled, link.environment.jitEnabled());
        // Only the low 16 bits of the caps reach the binary.
        EXPECT_EQ(view.targetCaps, link.environment.targetCaps() & 0xFFFFu);
    }
}

TEST(FinalizeFormat, CapsBytesAreSwapped)
{
    Link link(EnginePlatform::kStdc);
    RawGraph graph;
    graph.output(1, graph.uniform());
    link.add(graph);
    link.finalize();
    const std::uint32_t caps = link.environment.targetCaps();
    ASSERT_NE(caps & 0xFFu, 0u) << "the platform's caps give both bytes something to show";
    // The low byte holds the JIT flag, then come the caps' high byte and low byte. With the flag
    // set, caps of 0x1234 would give 0x341201.
    EXPECT_EQ(link.view.targetWord,
              link.environment.jitEnabled() | ((caps >> 8) & 0xFFu) << 8 | (caps & 0xFFu) << 16);
}

// ---------------------------------------------------------------------------
// Node numbering, dependencies and header bits

TEST(FinalizeNodes, OutputChoiceDropsUnreachedNodesAndRenumbers)
{
    Link link;
    RawGraph graph;
    // Global indexes are lone 0, a 1, b 2, unread 3 and the reader of b 4. Choosing output 20
    // keeps only node 4 and its source 2, which become 1 and 0: numbers close up, but the relative
    // order stays.
    const std::uint32_t lone = graph.uniform();
    const std::uint32_t a = graph.uniform();
    const std::uint32_t b = graph.uniform();
    const std::uint32_t unread = graph.reader(lone);
    graph.output(10, lone);
    graph.output(20, graph.reader(b));
    graph.output(30, unread);
    (void)a;
    link.add(graph);
    link.emitter->selectOutputs(1, LinkerSet<std::uint32_t>{20});
    const ImageBlock* droppedBlock = link.emitter->nodes[0].block;

    const EngineBinaryView& view = link.finalize();
    EXPECT_EQ(finalIndices(*link.emitter), (std::vector<std::uint32_t>{kDropped, kDropped, 0, kDropped, 1}));
    ASSERT_EQ(view.nodes.size(), 2u);
    ASSERT_EQ(view.outputs.size(), 1u);
    EXPECT_EQ(view.outputs[0].uid, 20u);
    EXPECT_EQ(view.outputs[0].node, 1u);
    EXPECT_EQ(view.dependenciesOf(1), std::vector<std::uint32_t>{0});
    EXPECT_EQ(droppedBlock->placed, -1) << "a dropped node's block is not in the binary";
    // The first kept node follows the root directly, so the two nodes dropped ahead of it leave no
    // gap.
    EXPECT_EQ(view.nodes[0].offset, view.rootSize);
}

TEST(FinalizeNodes, WithoutChoiceEveryNodeKeepsItsGlobalIndex)
{
    Link link;
    RawGraph first;
    first.output(10, first.reader(first.uniform()));
    RawGraph second(0x52);
    // The first graph has two nodes, so this graph's local indexes 0 to 2 become 2 to 4. The links
    // are then 1 to 0, 3 to 2 and 4 to 3, which gives the flat dependency list 0, 2, 3.
    const std::uint32_t u = second.uniform();
    second.output(20, second.reader(second.reader(u)));
    link.add(first);
    link.add(second);
    const EngineBinaryView& view = link.finalize();
    EXPECT_EQ(finalIndices(*link.emitter), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    ASSERT_EQ(view.nodes.size(), 5u);
    EXPECT_EQ(view.dependencies, (std::vector<std::uint32_t>{0, 2, 3}));
    EXPECT_EQ(view.dependenciesOf(4), std::vector<std::uint32_t>{3});
    EXPECT_EQ(view.outputs[1].node, 4u);
}

// Bit 6 of flag byte A marks a result nobody needs kept: no output, read
// at most once, and only by nodes of the first kind group; bit 7 of the
// kind byte marks a node read by one that compacts its slots.
TEST(FinalizeNodes, HeaderBitsFromHowResultsAreRead)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // only on the graph they are given.
        void (*build)(RawGraph&);
        std::int32_t compactingNode; // -1: none
        std::vector<bool> resultNotKept;
        std::vector<bool> readByCompacting;
    };
    const Case cases[] = {
        {"chain read once",
         [](RawGraph& g) { g.output(1, g.reader(g.reader(g.uniform()))); }, -1,
         {true, true, false}, {false, false, false}},
        {"read twice keeps the result",
         [](RawGraph& g) {
             // Node 0 has two readers and so keeps its result, and node 2 is an output. Node 1 is
             // read by nobody and is no output: zero reads count as "at most once", which sets its
             // bit.
             const std::uint32_t u = g.uniform();
             g.reader(u);
             g.output(1, g.reader(u));
         },
         -1, {false, true, false}, {false, false, false}},
        {"a reader of group 1 keeps its sources' results",
         [](RawGraph& g) {
             // Node 1 is read just once and is no output, yet its bit stays clear because its
             // reader is the kind-7 node.
             const std::uint32_t u = g.uniform();
             g.output(1, g.combine(g.reader(u), u));
         },
         -1, {false, false, false}, {false, false, false}},
        {"a node of group 2 keeps its own result",
         [](RawGraph& g) {
             // The input reader, node 0, is unread and no output, just like node 1 in the "read
             // twice" case, where the bit is set. Here the node's own kind alone clears it.
             g.input(5, 9, {0, 0, 0, 0});
             g.inputReader(9);
             g.output(1, g.uniform());
         },
         -1, {false, false}, {false, false}},
        {"read by a compacting node",
         [](RawGraph& g) { g.output(1, g.reader(g.reader(g.uniform()))); }, 2,
         {true, true, false}, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Link link;
        RawGraph graph;
        c.build(graph);
        link.add(graph);
        if (c.compactingNode >= 0) {
            // Marks the node as compacting by hand once it is in the emitter. The header bit then
            // shows on the node it reads, not on itself: marking node 2 sets the bit on node 1.
            link.emitter->nodes[static_cast<std::size_t>(c.compactingNode)].flags |= 0x04;
        }
        const EngineBinaryView& view = link.finalize();
        // The loop indexes the expected lists by node, so the counts have to agree before it runs.
        ASSERT_EQ(view.nodes.size(), c.resultNotKept.size());
        for (std::size_t i = 0; i < view.nodes.size(); ++i) {
            EXPECT_EQ(view.nodes[i].resultNotKept(), c.resultNotKept[i]) << "node " << i;
            EXPECT_EQ(view.nodes[i].readByCompactingNode(), c.readByCompacting[i]) << "node " << i;
        }
    }
}

TEST(FinalizeNodes, InputRowsAscendWithFinalConsumersAndSlotsInTheNodes)
{
    Link link;
    EngineGraphWriter graph(0x40);
    graph.imageInput(7);
    graph.imageInput(3);
    // lone is node 0 and gets dropped, so first, second and third move from 1, 2 and 3 to 0, 1 and
    // 2, and the two kind-7 nodes become 3 and 4. The consumer lists and dependencies below use
    // these final numbers. The inputs were declared as 7, then 3, so ascending rows also prove a
    // sort.
    const std::uint32_t lone = graph.uniform(false);
    const std::uint32_t first = graph.inputReader(7, false);
    const std::uint32_t second = graph.inputReader(3, true);
    const std::uint32_t third = graph.inputReader(7, true);
    graph.imageOutput(1, graph.combine(graph.combine(first, second), third));
    graph.imageOutput(2, lone);
    link.add(graph);
    link.emitter->selectOutputs(1, LinkerSet<std::uint32_t>{1});
    // Where each reader's node block holds the input's slot.
    std::vector<std::uint64_t> slotFields;
    // The offsets are relative to each node's own block; further down they are added to the node's
    // place in the binary. The order first, second, third matches final nodes 0, 1 and 2.
    for (std::uint32_t node : {first, second, third}) {
        for (const ImageFixup& fixup : link.emitter->nodes[node].block->fixups) {
            if (fixup.kind == kFixupInputSlotU16) {
                slotFields.push_back(fixup.offset);
            }
        }
    }
    ASSERT_EQ(slotFields.size(), 3u);

    const EngineBinaryView& view = link.finalize();
    ASSERT_EQ(view.nodes.size(), 5u) << "the lone node is not chosen";
    ASSERT_EQ(rowUids(view), (std::vector<std::uint32_t>{3, 7}));
    EXPECT_EQ(view.inputs[0].consumers, std::vector<std::uint32_t>{1});
    EXPECT_EQ(view.inputs[1].consumers, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(view.inputs[0].valueType, 5);
    const std::uint16_t slotOf7 = view.inputs[1].slot;
    const std::uint16_t slotOf3 = view.inputs[0].slot;
    EXPECT_EQ(link.u16At(view.nodes[0].offset + slotFields[0]), slotOf7);
    EXPECT_EQ(link.u16At(view.nodes[1].offset + slotFields[1]), slotOf3);
    EXPECT_EQ(link.u16At(view.nodes[2].offset + slotFields[2]), slotOf7);
    EXPECT_EQ(view.dependenciesOf(3), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(view.dependenciesOf(4), (std::vector<std::uint32_t>{3, 2})) << "in the order the node links them";
    EXPECT_EQ(view.nodes[4].dependencyCount(), 2u);
    // Two links from each of the two kind-7 nodes. The readers link an input, not a node, and add
    // nothing.
    EXPECT_EQ(view.dependencies.size(), 4u);
}

// ---------------------------------------------------------------------------
// Duplicate elimination

// Two equal uniform nodes, a kind-7 node reading both, outputs on the
// second uniform and on the kind-7 node.
TEST(FinalizeDuplicates, OptionModesInTheBinary)
{
    struct Case {
        std::uint64_t option;
        std::size_t nodes;
        bool sharedBlock;
        std::vector<std::uint32_t> links; // the kind-7 node's two links
        std::uint32_t secondUniformOutput;
    };
    // Option 0 leaves the equal nodes alone. Option 1 keeps all three nodes but stores the equal
    // blocks once, so nodes 0 and 1 share an offset. Options 2 and 3 merge the second uniform into
    // the first: both links become 0, and the output on the second uniform moves to node 0.
    const Case cases[] = {
        {0, 3, false, {0, 1}, 1},
        {1, 3, true, {0, 1}, 1},
        {2, 2, false, {0, 0}, 0},
        {3, 2, false, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Link link(EnginePlatform::kNeonNoJit, c.option);
        RawGraph graph;
        const std::uint32_t a = graph.uniform();
        const std::uint32_t b = graph.uniform();
        graph.output(10, b);
        graph.output(20, graph.combine(a, b));
        link.add(graph);
        const EngineBinaryView& view = link.finalize();
        ASSERT_EQ(view.nodes.size(), c.nodes);
        if (c.nodes == 3) {
            EXPECT_EQ(view.nodes[0].offset == view.nodes[1].offset, c.sharedBlock);
        } else {
            EXPECT_EQ(link.emitter->nodes[1].index, 0u) << "the merged node takes its canonical's number";
        }
        const auto& combine = view.nodes.back();
        // A kind-7 node is four words, the kind, the selectors and two links, so the links sit at
        // bytes 8 and 12.
        EXPECT_EQ(link.u32At(combine.offset + 8), c.links[0]);
        EXPECT_EQ(link.u32At(combine.offset + 12), c.links[1]);
        // After a merge the same source is listed twice: dependencies repeat as often as the node
        // links them, unlike an input row's consumers, where repeats are removed.
        EXPECT_EQ(view.dependenciesOf(static_cast<std::uint32_t>(c.nodes - 1)), c.links);
        ASSERT_EQ(view.outputs.size(), 2u);
        EXPECT_EQ(view.outputs[0].node, c.secondUniformOutput);
    }
}

// ---------------------------------------------------------------------------
// Sections: machine code, constant pool, payloads

struct PlacedFixup {
    const char* what;
    std::int32_t kind;
    // What this names depends on the kind: an input's uid, an index within a slot category, the
    // index of a constant as it was added, or a node.
    std::uint64_t target;
    // The field's content before finalizing. Several kinds add to it rather than overwrite it, so
    // it can matter to the result.
    std::uint32_t placeholder;
    // The field's content after finalizing; unused, and 0, in the rows where the binary is
    // refused.
    std::uint32_t expected;
    std::uint8_t width;
};

// A float input (slot 16, one input word) and slot counters 3, 5, 7 give
// B1 = 17, B2 = 20, B3 = 25; two pool constants 5 and 7 take pool words 0
// and 1.
class FixupLink : public Link {
public:
    FixupLink()
    {
        RawGraph graph;
        graph.output(1, graph.uniform());
        graph.input(0, 0x44, {f32(0.5f)});
        add(graph);
        // Each category starts where the one before it ends: the input area ends at slot 17, three
        // slots later category 2 starts at 20, and five later category 3 starts at 25.
        emitter->slotCounters[1] = 3;
        emitter->slotCounters[2] = 5;
        emitter->slotCounters[3] = 7;
        // Added in the order 7, 5 but laid out in the pool as 5, 7. Constant 0 therefore lies at
        // pool word 1 and constant 1 at word 0, so a fix-up that mistook the index for the
        // position would give a wrong number.
        for (std::uint32_t value : {7u, 5u}) {
            ConstantEntry constant;
            std::fill(std::begin(constant.value), std::end(constant.value), value);
            emitter->program.constants.push_back(constant);
        }
    }

    // Writes the field into the machine-code block with its fix-up; answers
    // its offset in the block.
    std::uint64_t writeField(std::int32_t kind, std::uint64_t target, std::uint32_t placeholder, std::uint8_t width)
    {
        ImageCursor& code = emitter->codeCursor;
        code.reserve(4);
        const std::uint64_t at = code.position();
        // The fix-up is added while the cursor stands at the field, before the placeholder moves
        // it on. In the other order it would belong to the bytes after the field.
        code.addFixup(kind, target);
        if (width == 2) {
            code.put(static_cast<std::uint16_t>(placeholder));
            // Fills a 2-byte field up to four bytes, which keeps the next field aligned, and
            // serves as a marker that shows when a fix-up writes too wide.
            code.put(std::uint16_t{0xEEEE});
        } else {
            code.put(placeholder);
        }
        return at;
    }
};

// Shifts bind tighter than the ors, so the immediate lands at bit 5 of a fixed instruction pattern
// with 1 in its lowest five bits: an immediate of 3 gives 0xF9400061.
std::uint32_t arm64Load(std::uint32_t immediate) { return 0xF9400000u | immediate << 5 | 1u; }

TEST(FinalizeFixups, EveryKindResolvedInTheMachineCode)
{
    // Operands count slots, while displacements and immediates count bytes, hence the factors of
    // 4. Input slot 16 plus operand 2 gives 18. Category 1 index 1 gives 17 + 1 = 18, and its
    // placeholder 0xAAAA is overwritten, not added. For category 2 the immediate's 1 does count:
    // (20 + 0 + 1) * 4. In the row about bits 5 and 6, shifting by 7 is the factor 4 and the field
    // position in one: 63 plus pool word 1 is 64, and the two low bits end up zero.
    const PlacedFixup rows[] = {
        {"input slot added to the operand", kFixupInputSlotU16, 0x44, 2, 18, 2},
        {"unknown uid reads slot 0", kFixupInputSlotU16, 0x99, 2, 2, 2},
        {"category 1 operand", kFixupCategory1U16, 1, 0xAAAA, 18, 2},
        {"category 2 operand", kFixupCategory2U16, 1, 0, 21, 2},
        {"category 3 operand", kFixupCategory3U16, 1, 0, 26, 2},
        {"input slot displacement keeps the byte offset", kFixupInputSlotDisplacement, 0x44, 0x102, (2 + 16) * 4, 4},
        {"category 1 displacement", kFixupCategory1Displacement, 2, 0, 19 * 4, 4},
        {"category 2 displacement", kFixupCategory2Displacement, 2, 0, 22 * 4, 4},
        {"category 3 displacement", kFixupCategory3Displacement, 2, 0, 27 * 4, 4},
        {"pool displacement", kFixupPoolDisplacement, 0, 0, 1 * 4, 4},
        {"input slot immediate", kFixupInputSlotImmediate, 0x44, arm64Load(3), arm64Load((3 + 16) * 4), 4},
        {"category 1 immediate", kFixupCategory1Immediate, 0, arm64Load(0), arm64Load(17 * 4), 4},
        {"category 2 immediate", kFixupCategory2Immediate, 0, arm64Load(1), arm64Load(21 * 4), 4},
        {"category 3 immediate", kFixupCategory3Immediate, 0, arm64Load(0), arm64Load(25 * 4), 4},
        {"pool immediate", kFixupPoolImmediate, 1, arm64Load(0), arm64Load(0), 4},
        {"immediate bits 5 and 6 are cleared", kFixupPoolImmediate, 0, 0xF9400000u | 0x3Fu << 5,
         0xF9400000u | (0x3Fu + 1u) << 7, 4},
        {"a kind the binary does not define is left alone", 40, 0, 0x12345678u, 0x12345678u, 4},
    };
    FixupLink link;
    std::vector<std::uint64_t> offsets;
    // All fields go into one code block, so a single finalize resolves them side by side and a
    // write outside its own field would spoil a neighbour.
    for (const PlacedFixup& row : rows) {
        offsets.push_back(link.writeField(row.kind, row.target, row.placeholder, row.width));
    }
    const EngineBinaryView& view = link.finalize();
    // Nothing else in this link produces machine code, and each field takes four bytes whatever
    // its width.
    ASSERT_EQ(view.machineCode.size, 4 * std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        const std::uint64_t at = view.machineCode.offset + offsets[i];
        if (rows[i].width == 2) {
            EXPECT_EQ(link.u16At(at), rows[i].expected);
            EXPECT_EQ(link.u16At(at + 2), 0xEEEEu) << "the field's neighbour is untouched";
        } else {
            EXPECT_EQ(link.u32At(at), rows[i].expected);
        }
    }
    EXPECT_EQ(view.constantPool.size % 4, 0u);
    EXPECT_EQ(link.u32At(view.constantPool.offset), 5u);
    EXPECT_EQ(link.u32At(view.constantPool.offset + 4), 7u);
}

TEST(FinalizeFixups, ValuesThatDoNotFitRefuseTheBinary)
{
    // Each of the first three rows is just past its limit: 0xFFF0 + 16 = 0x10000, 17 + 0xFFF0 =
    // 65537, and 16370 + 16 = 16386 words. The last two name constant 2, where only 0 and 1 exist,
    // and node 50 in a graph of one node.
    const PlacedFixup rows[] = {
        {"operand plus slot past 16 bits", kFixupInputSlotU16, 0x44, 0xFFF0, 0, 2},
        {"category slot past 16 bits", kFixupCategory1U16, 0xFFF0, 0, 0, 2},
        {"immediate past 16384 words", kFixupInputSlotImmediate, 0x44, arm64Load(16370), 0, 4},
        {"constant that does not exist", kFixupPoolDisplacement, 2, 0, 0, 4},
        {"node that does not exist", kFixupNodeIndex, 50, 0, 0, 4},
    };
    for (const PlacedFixup& row : rows) {
        SCOPED_TRACE(row.what);
        // A new link for each row, so that one row's refusal and message cannot be taken for the
        // next one's.
        FixupLink link;
        link.writeField(row.kind, row.target, row.placeholder, row.width);
        EXPECT_FALSE(finalizeBinary(*link.emitter, link.binary));
        EXPECT_EQ(link.binary.size(), 0u);
        EXPECT_EQ(link.messageCodes(), std::vector<std::uint32_t>{kBinaryRefusedMessage});
    }
}

// An ARM64 fix-up field is the 16-bit MOVZ immediate, which holds byte
// offsets up to 65532: an engine slot or pool word at index 16384 or beyond
// (64 KiB into the variable block or the pool) refuses the binary with
// message 12294 instead of wrapping into a wrong address.
TEST(FinalizeFixups, Arm64OffsetsPast64KiBRefuseTheBinary)
{
    struct Case {
        const char* what;
        std::int32_t kind;
        std::uint64_t target;
        bool fits;
        std::uint32_t immediate;
    };
    // B2 = B1 + 16366 = 16383; constant 2 + i has value 1000 + i and, as a
    // 4-word row, sits at pool row i (the one-word constants 5 and 7 follow
    // the rows).
    const Case cases[] = {
        {"last variable slot below 64 KiB", kFixupCategory2Immediate, 0, true, 16383 * 4},
        {"variable slot at 64 KiB", kFixupCategory2Immediate, 1, false, 0},
        {"variable slot far past 64 KiB", kFixupCategory3Immediate, 40000, false, 0},
        {"last pool row below 64 KiB", kFixupPoolImmediate, 2 + 4095, true, 16380 * 4},
        {"pool row at 64 KiB", kFixupPoolImmediate, 2 + 4096, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixupLink link;
        // Replaces the 3 set by the constructor. Index 0 of category 2 then has byte offset 16383
        // * 4 = 65532, the last that fits, and index 1 has 65536.
        link.emitter->slotCounters[1] = 16366;
        // Enough rows to pass the limit: a row is 16 bytes, so row 4095 starts at 65520 and row
        // 4096 at 65536. The values differ from each other and from 5 and 7, which keeps every
        // constant distinct.
        for (std::uint32_t i = 0; i < 4100; ++i) {
            ConstantEntry constant;
            std::fill(std::begin(constant.value), std::end(constant.value), 1000 + i);
            constant.width = 4;
            constant.sizeClass = 4;
            link.emitter->program.constants.push_back(constant);
        }
        const std::uint64_t at = link.writeField(c.kind, c.target, arm64Load(0), 4);
        if (!c.fits) {
            EXPECT_FALSE(finalizeBinary(*link.emitter, link.binary));
            EXPECT_EQ(link.binary.size(), 0u);
            EXPECT_EQ(link.messageCodes(), std::vector<std::uint32_t>{kBinaryRefusedMessage});
            // The refused binary is empty, so there is no machine code to look at.
            continue;
        }
        const EngineBinaryView& view = link.finalize();
        EXPECT_EQ(link.u32At(view.machineCode.offset + at), arm64Load(c.immediate));
    }
}

TEST(FinalizeFixups, MisalignedInstructionRefusesTheBinary)
{
    FixupLink link;
    ImageCursor& code = link.emitter->codeCursor;
    code.reserve(6);
    // Two bytes in front put the instruction at offset 2, while ARM64 instructions sit at
    // multiples of four. The value itself would fit, so only the position can cause the refusal.
    code.put(std::uint16_t{0});
    code.addFixup(kFixupCategory1Immediate, 0);
    code.put(arm64Load(0));
    EXPECT_FALSE(finalizeBinary(*link.emitter, link.binary));
}

TEST(FinalizeSections, PayloadSectionOnA64ByteGrid)
{
    Link link;
    RawGraph graph;
    graph.output(1, graph.uniform());
    link.add(graph);
    const std::vector<Bytes> payloads = {Bytes(100, 0xA1), Bytes(10, 0xB2), Bytes(64, 0xC3)};
    for (const Bytes& bytes : payloads) {
        ImageBlock* block = link.emitter->blocks.allocate(64);
        // The block is given a pointer and a size, so payloads has to stay alive and unchanged
        // until the binary has been written.
        block->setExternal(bytes.data(), bytes.size());
        link.emitter->payloadBlocks.push_back(block);
    }
    const EngineBinaryView& view = link.finalize();
    ASSERT_EQ(view.payloads.size(), 3u);
    EXPECT_EQ(view.payloadSectionOffset % 64, 0u);
    // Relative to the start of the section, each entry rounded up to the next multiple of 64: 100
    // bytes end before 128, and the 10 bytes from there end at 138, so the third starts at 192.
    const std::uint64_t entries[] = {0, 128, 192};
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(view.payloads[i].tableEntry, entries[i]);
        EXPECT_EQ(link.bytes(view.payloads[i].offset, payloads[i].size()), payloads[i]);
    }
    EXPECT_EQ(view.size, view.payloadSectionOffset + 192 + 64) << "the binary ends with the last payload";
}

TEST(FinalizeSections, FunctionWithoutCodeGeneratorRefusesTheBinary)
{
    Link link(EnginePlatform::kStdc);
    const CodeGenDriverTable none;
    // The empty table must be in place before the graph is added, because code for the function
    // node is requested during the add; the failure is already recorded when it returns.
    link.emitter->codeGenDrivers = &none;
    EngineGraphWriter graph(0x60);
    graph.floatInput(4, 1.0f);
    graph.imageOutput(1, graph.functionNode(EngineGraphWriter::addInputFunction(4, 2.0f)));
    link.add(graph);
    ASSERT_TRUE(link.emitter->codeGenerationFailed);
    // Gives the output old content, to show that a refusal clears it and does not merely leave it
    // alone.
    link.binary.resize(100);
    EXPECT_FALSE(finalizeBinary(*link.emitter, link.binary));
    EXPECT_EQ(link.binary.size(), 0u);
}

// ---------------------------------------------------------------------------
// Determinism

AlignedBytes buildRichBinary()
{
    // Combines many features in one link: duplicate elimination, the shared built-in input,
    // generated functions, a wire between two graphs and several outputs. Each of them is a place
    // where an unstable order could change the bytes.
    Link link(EnginePlatform::kNeonNoJit, 255);
    EngineGraphWriter producer(0x70);
    producer.floatInput(0x80000000u, 0.0f);
    producer.floatInput(11, 0.25f);
    const std::uint32_t f = producer.functionNode(EngineGraphWriter::addInputFunction(11, 1.0f));
    // Same function and same constant as the node before it, so duplicate elimination has
    // something to find.
    const std::uint32_t g = producer.functionNode(EngineGraphWriter::addInputFunction(11, 1.0f));
    producer.imageOutput(1, producer.combine(f, g));
    producer.imageOutput(2, producer.uniform(true, 3, 3));
    link.add(producer);
    EngineGraphWriter consumer(0x71);
    consumer.imageInput(12);
    consumer.floatInput(13, 0.5f);
    consumer.imageOutput(3, consumer.combine(consumer.inputReader(12, true),
                                             consumer.functionNode(EngineGraphWriter::addInputFunction(13, 3.0f))));
    link.add(consumer);
    link.emitter->emitConnection(12, 2);
    link.finalize();
    // The link ends here, so its binary is moved out. A member is not moved by a plain return, so
    // the std::move is needed.
    return std::move(link.binary);
}

TEST(FinalizeDeterminism, SameInputsGiveTheSameBytes)
{
    // The two runs share no emitter, so their allocations may lie at different addresses; bytes
    // that depended on an address or on uninitialized memory would be likely to differ.
    const AlignedBytes first = buildRichBinary();
    const AlignedBytes second = buildRichBinary();
    // Two failed links would both be empty and compare equal, so the size is checked first.
    ASSERT_GT(first.size(), 0u);
    EXPECT_EQ(Bytes(first.data(), first.data() + first.size()), Bytes(second.data(), second.data() + second.size()));
}

} // namespace
