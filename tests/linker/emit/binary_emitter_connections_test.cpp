/*
 * Tests what the emitter does to nodes, inputs and outputs after graphs have been added to it.
 * Each test writes small graphs, adds them to one emitter, calls selectOutputs, emitConnection,
 * aliasInput or emitOutputEntry, and compares the resulting block bytes, fix-ups and slot flags
 * with literal values. Nodes are numbered across all graphs of an emitter, so a test adds a node's
 * index within its graph to the number add answers. References stay zero in the block bytes and
 * are checked through the fix-ups. Two wire tests go on to finalizeBinary, to see a binary made or
 * refused.
 */
#include "linker/emit/binary_emitter.h"

#include "linker/binary/binary_finalizer.h"
#include "linker/image/image_block.h"
#include "linker/image/image_fixup.h"
#include "linker/workspace/assembly_reader.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/engine_platform.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"
#include "linker/workspace/link_workspace.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/linker/emit/emitter_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using TestKit::Bytes;
using TestKit::EngineGraphWriter;

// Graphs added to one emitter on the bytecode platform; the images stay
// alive as long as the emitter.
class Emit : public EmitterFixture {
public:
    using EmitterFixture::add;
    // Adds the graph; answers the global index of its first node.
    std::uint32_t add(const EngineGraphWriter& graph, std::uint32_t tag = 1) { return add(graph.build(), tag); }

    // The node's data bytes.
    Bytes block(std::uint32_t node) const { return bytesOf(*emitter->nodes.at(node).block); }
    static Bytes bytesOf(const ImageBlock& block)
    {
        // The bytes are copied, so a result taken before a rewrite can still be compared with the
        // block that stands there afterwards.
        const std::uint8_t* data = block.dataAddress();
        return Bytes(data, data + block.size);
    }
    // (offset, kind, target) of the node block's fix-ups, targets of block
    // references replaced by 0.
    std::vector<std::tuple<std::uint64_t, std::int32_t, std::uint64_t>> fixups(std::uint32_t node) const
    {
        // Fix-ups keep the order in which the block lists them; tests rely on it when they take
        // entry 0 as the producer's reference.
        std::vector<std::tuple<std::uint64_t, std::int32_t, std::uint64_t>> out;
        for (const ImageFixup& f : emitter->nodes.at(node).block->fixups) {
            out.emplace_back(f.offset, f.kind, f.kind == kFixupBlockOffset ? 0 : f.target);
        }
        return out;
    }
    // The block behind the first block reference of the node, or null when it has none. Tests use
    // it for what fixups() blanks out: the key list of a colour-from-grey wire, or a node
    // function.
    const ImageBlock* referencedBlock(std::uint32_t node) const
    {
        for (const ImageFixup& f : emitter->nodes.at(node).block->fixups) {
            if (f.kind == kFixupBlockOffset) {
                return targetBlock(f.target);
            }
        }
        return nullptr;
    }
};

// The bit pattern of each value, four bytes apiece, so the comparison with a block is exact and
// not within a tolerance.
Bytes floatBytes(std::initializer_list<float> values)
{
    Bytes out;
    for (float v : values) {
        TestKit::putU32(out, std::bit_cast<std::uint32_t>(v));
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// ---- Output choice ----

struct ChoiceCase {
    const char* what;
    // 0 drops the listed outputs and 1 keeps only the listed ones, so an empty list means
    // everything stays under 0 and nothing stays under 1.
    std::uint8_t mode;
    std::vector<std::uint32_t> list;
    // Output uids that still have the exported bit, in the order in which the emitter's output map
    // yields them.
    std::vector<std::uint32_t> exported;
    std::uint8_t selectionApplied;
};

// With outputs 10, 20 and 30 and the list {20}, mode 1 leaves 20 exported and mode 0 leaves 10 and
// 30. The selectionApplied mark stays 0 only in the case that drops nothing.
TEST(SelectOutputs, ClearsTheExportedBitOfTheOutputsTheChoiceDrops)
{
    const ChoiceCase cases[] = {
        {"leave out nothing", 0, {}, {10, 20, 30}, 0},
        {"keep nothing listed", 1, {}, {}, 1},
        {"keep one", 1, {20}, {20}, 1},
        {"leave out one", 0, {20}, {10, 30}, 1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        Emit emit;
        EngineGraphWriter graph(0x10);
        // All three outputs share this one node, so the choice has to work per output and cannot
        // be made by node.
        const std::uint32_t node = graph.uniform(true);
        for (std::uint32_t uid : {10u, 20u, 30u}) {
            graph.imageOutput(uid, node);
        }
        emit.add(graph);
        emit.emitter->selectOutputs(c.mode, LinkerSet<std::uint32_t>(c.list.begin(), c.list.end()));

        std::vector<std::uint32_t> exported;
        // Dropped outputs keep their slot in the map; only the flag tells them apart.
        for (const auto& [uid, slot] : emit.emitter->outputs) {
            if (slot.flags & OutputSlot::kExported) {
                exported.push_back(uid);
            }
        }
        EXPECT_EQ(exported, c.exported);
        EXPECT_EQ(emit.emitter->selectionApplied, c.selectionApplied);
    }
}

// ---- Wires ----

struct WireCase {
    const char* what;
    // Whether the reader and the producer are colour or grey; the pair decides which kind of node
    // the reader becomes.
    bool readerColour;
    bool producerColour;
    Bytes head;            // the bytes before the node reference
    bool keyList;          // a second block with the two-key list follows
};

// The first head byte is the new node kind: 4 for grey from grey, 5 for colour from colour, 6 for
// grey from colour and 1 for colour from grey. The node reference follows the head directly, at
// offset 8 for the first two kinds and at offset 4 for the others.
TEST(EmitConnection, RewritesTheFirstReaderIntoANodeTakingTheProducersResult)
{
    const WireCase cases[] = {
        {"grey from grey", false, false, {4, 0x00, 0, 2, 0x1F, 0, 0, 0}, false},
        {"colour from colour", true, true, {5, 0x00, 0, 2, 0x1F, 0, 0, 0}, false},
        {"grey from colour", false, true, {6, 0x00, 0, 0}, false},
        {"colour from grey", true, false, {1, 0x00, 0, 0x20}, true},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.what);
        Emit emit;
        EngineGraphWriter producer(0x10);
        // A filler node puts the producing node at number 1, so a reference left at zero could not
        // pass for the right one. The filler in the consumer does the same for the reader, which
        // becomes node 3.
        producer.uniform(false);
        producer.imageOutput(100, producer.uniform(c.producerColour));
        const std::uint32_t produced = emit.add(producer) + 1;

        EngineGraphWriter consumer(0x20);
        consumer.imageInput(7);
        consumer.uniform(false);
        consumer.inputReader(7, c.readerColour);
        consumer.imageOutput(200, 1);
        const std::uint32_t reader = emit.add(consumer) + 1;
        // Inputs and outputs take no node number of their own, so the reader is the second node of
        // its graph.
        ASSERT_EQ(emit.emitter->inputs.at(7).consumers.front(), reader);
        // Kept to show that the wire gives the node another block instead of leaving the old one
        // in place.
        const ImageBlock* oldBlock = emit.emitter->nodes[reader].block;

        emit.emitter->emitConnection(7, 100);

        const NodeRecord& node = emit.emitter->nodes[reader];
        EXPECT_NE(node.block, oldBlock);
        EXPECT_EQ(node.dependencies.back(), produced);
        // The four zero bytes are the node reference, whose number is held by the fix-up. With a
        // key list, a count of 2 and four zero bytes for the reference to the keys follow.
        const Bytes expected = concat({c.head, {0, 0, 0, 0}, c.keyList ? Bytes{2, 0, 0, 0, 0, 0, 0, 0} : Bytes{}});
        EXPECT_EQ(emit.block(reader), expected);
        auto fixups = emit.fixups(reader);
        ASSERT_GE(fixups.size(), 1u);
        EXPECT_EQ(fixups[0], std::make_tuple(std::uint64_t{c.head.size()}, std::int32_t{kFixupNodeIndex},
                                             std::uint64_t{produced}));
        if (c.keyList) {
            ASSERT_EQ(fixups.size(), 2u);
            // For the head of 4 bytes this is offset 12: the node reference takes bytes 4 to 7 and
            // the key count bytes 8 to 11.
            EXPECT_EQ(std::get<0>(fixups[1]), c.head.size() + 8);
            const ImageBlock* keys = emit.referencedBlock(reader);
            ASSERT_NE(keys, nullptr);
            // The key list is a block of its own with 16 bytes, 8 for each of the two keys.
            EXPECT_EQ(Emit::bytesOf(*keys), Bytes({0, 0, 0, 0, 0, 0xFF, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0x00, 0x80}));
        } else {
            EXPECT_EQ(fixups.size(), 1u);
        }
        // A wire also closes both of its ends: the input is settled at link time and output 100 is
        // no longer exported, while output 200 keeps its bit. This counts as a choice of outputs
        // although selectOutputs was never called.
        EXPECT_EQ(emit.emitter->inputs.at(7).flags & InputSlot::kResolvedAtLink, InputSlot::kResolvedAtLink);
        EXPECT_EQ(emit.emitter->outputs.at(100).flags & OutputSlot::kExported, 0u);
        EXPECT_EQ(emit.emitter->outputs.at(200).flags & OutputSlot::kExported, OutputSlot::kExported);
        EXPECT_EQ(emit.emitter->selectionApplied, 1);
    }
}

TEST(EmitConnection, CopiesTheHeaderFieldsAndTheReadersNodeFunction)
{
    Emit emit;
    EngineGraphWriter producer(0x10);
    // The producer is 2^9 x 2^8, unlike the reader below, so the size byte checked later shows
    // whose size was taken.
    producer.imageOutput(100, producer.uniform(true, 9, 8));
    emit.add(producer);

    // A colour reader of 2^10 x 2^11 pixels at depth 2 whose node function
    // is the bytecode of a function graph.
    EngineGraphWriter consumer(0x20);
    // The function node reads input 8. Input 7 is declared so that it has a slot, because at(7)
    // below throws for a uid that is not in the map.
    consumer.floatInput(7, 0.0f);
    consumer.floatInput(8, 1.0f);
    consumer.functionNode(EngineGraphWriter::addInputFunction(8, 2.0f));
    const std::uint32_t reader = emit.add(consumer);
    // This reference is used again after emitConnection, so the test counts on that call leaving
    // the node records where they are.
    NodeRecord& node = emit.emitter->nodes[reader];
    ASSERT_NE(node.function.block, nullptr);
    // The wire reads input 7 through the function node: make it its reader.
    // Made an image input node (colour kind 11, header bit 24) keeping its
    // node function.
    emit.emitter->inputs.at(7).consumers = {reader};
    // The mask clears bits 0-15 and 20-21; the new values are the kind in bits 0-7, the width
    // exponent in 8-11, the height exponent in 12-15 and the depth in 20-21. The fields written
    // add up to 0x0120BA0B, and the other bits keep what the function node had.
    node.header = (node.header & ~0x30FFFFu) | 11u | 10u << 8 | 11u << 12 | 2u << 20 | 1u << 24;

    emit.emitter->emitConnection(7, 100);
    const Bytes bytes = emit.block(reader);
    ASSERT_EQ(bytes.size(), 16u);
    // 0xAB holds the reader's exponents 10 and 11, width in the high half, which is the reverse of
    // their order in the header. Depth 2 shifted by 3 gives 16, and bit 0 of the fourth byte says
    // that a function reference follows the node reference.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), Bytes({5, 0xAB, 2 << 3, 1 | 2, 0x1F, 0, 0, 0}));
    const auto fixups = emit.fixups(reader);
    ASSERT_EQ(fixups.size(), 2u);
    // 8 head bytes and 4 for the node reference put the function reference at 12, which ends the
    // block at 16.
    EXPECT_EQ(std::get<0>(fixups[1]), 12u);
    // The rewritten node refers to the very block the reader's function was in, not to a
    // duplicate.
    EXPECT_EQ(emit.referencedBlock(reader), node.function.block);
}

// One wire serves readers of both sorts. The node kind is chosen for each reader by itself, so the
// colour reader becomes kind 5 and the grey one kind 6, both over the same producer.
TEST(EmitConnection, RewritesEveryReaderOfTheInput)
{
    Emit emit;
    EngineGraphWriter producer(0x10);
    producer.imageOutput(100, producer.uniform(true));
    const std::uint32_t produced = emit.add(producer);
    EngineGraphWriter consumer(0x20);
    consumer.imageInput(7);
    consumer.inputReader(7, true);
    consumer.inputReader(7, false);
    consumer.imageOutput(200, consumer.combine(0, 1));
    const std::uint32_t first = emit.add(consumer);

    emit.emitter->emitConnection(7, 100);
    EXPECT_FALSE(emit.emitter->connectionRefused);
    for (const std::uint32_t reader : {first, first + 1}) {
        SCOPED_TRACE(reader);
        const Bytes bytes = emit.block(reader);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], reader == first ? 5 : 6) << "takes the colour result";
        EXPECT_EQ(emit.emitter->nodes[reader].dependencies.back(), produced);
        EXPECT_EQ(std::get<2>(emit.fixups(reader).at(0)), produced);
    }
}

// An input merged into a wired input is read through the wire as well: the
// kept input has no slot the merged one could share.
TEST(EmitConnection, InputsMergedIntoAWiredInputTakeTheWire)
{
    Emit emit;
    EngineGraphWriter producer(0x10);
    producer.imageOutput(100, producer.uniform(true));
    const std::uint32_t produced = emit.add(producer);
    EngineGraphWriter consumer(0x20);
    consumer.imageInput(7);
    consumer.imageInput(8);
    consumer.inputReader(7, true);
    consumer.inputReader(8, true);
    consumer.imageOutput(200, consumer.combine(0, 1));
    const std::uint32_t first = emit.add(consumer);

    emit.emitter->emitConnection(7, 100);
    // The order matters for this test: the wire is already made when input 8 is merged, so the
    // merge itself has to rewrite the reader of input 8, node first + 1.
    emit.emitter->aliasInput(7, 8);
    EXPECT_FALSE(emit.emitter->connectionRefused);
    EXPECT_EQ(emit.block(first + 1)[0], 5);
    EXPECT_EQ(emit.emitter->nodes[first + 1].dependencies.back(), produced);
    AlignedBytes binary;
    // Finalizing shows that the late rewrite left a binary that can be completed, with no message
    // raised on the way.
    EXPECT_TRUE(finalizeBinary(*emit.emitter, binary));
    EXPECT_TRUE(emit.messageCodes().empty());
}

// A node that reads the input in any other way cannot take the producer's
// result in its place: the wire refuses the binary, naming the input.
TEST(EmitConnection, AReaderThatCannotTakeTheWireRefusesTheBinary)
{
    Emit emit;
    EngineGraphWriter producer(0x10);
    producer.imageOutput(100, producer.uniform(true));
    emit.add(producer);
    EngineGraphWriter consumer(0x20);
    consumer.imageInput(7);
    consumer.floatInput(8, 0.5f);
    consumer.inputReader(7, true);
    // The only reader of input 8 is this function node, which uses the value in its bytecode and
    // is not an input reader that could be replaced.
    consumer.imageOutput(200, consumer.functionNode(EngineGraphWriter::addInputFunction(8, 1.0f)));
    const std::uint32_t first = emit.add(consumer);
    const Bytes before = emit.block(first + 1);

    emit.emitter->emitConnection(8, 100);
    EXPECT_TRUE(emit.emitter->connectionRefused);
    // The refused reader keeps its bytes unchanged; the refusal is carried by connectionRefused
    // and by one message.
    EXPECT_EQ(emit.block(first + 1), before);
    ASSERT_EQ(emit.messageCodes(), (std::vector<std::uint32_t>{BinaryEmitter::kWireRefusedMessage}));
    EXPECT_EQ(emit.environment.messages()[0].severity, 2u);
    // The blank after the 8 keeps a longer number such as 80 from matching.
    EXPECT_NE(emit.environment.messages()[0].text.find("input 8 "), LinkerString::npos);

    AlignedBytes binary;
    // The refusal takes effect here: finalizeBinary answers false and hands out no bytes.
    EXPECT_FALSE(finalizeBinary(*emit.emitter, binary));
    EXPECT_TRUE(binary.empty());
}

// Input 7 is declared but the only node of its graph is a uniform one. With nothing to rewrite,
// the wire must not take output 100 out of the export, settle the input or mark a selection.
TEST(EmitConnection, AnInputWithoutReadersChangesNothing)
{
    Emit emit;
    EngineGraphWriter producer(0x10);
    producer.imageOutput(100, producer.uniform(true));
    emit.add(producer);
    EngineGraphWriter consumer(0x20);
    consumer.imageInput(7);
    consumer.uniform(true);
    emit.add(consumer);

    emit.emitter->emitConnection(7, 100);
    EXPECT_EQ(emit.emitter->outputs.at(100).flags & OutputSlot::kExported, OutputSlot::kExported);
    EXPECT_EQ(emit.emitter->inputs.at(7).flags, 0u);
    EXPECT_EQ(emit.emitter->selectionApplied, 0);
}

// ---- Merges ----

TEST(AliasInput, TheMergedInputFollowsTheKeptOne)
{
    Emit emit;
    EngineGraphWriter graph(0x10);
    graph.imageInput(7);
    graph.imageInput(8);
    graph.inputReader(7, true);
    graph.inputReader(8, true);
    graph.inputReader(8, false);
    emit.add(graph);

    emit.emitter->aliasInput(7, 8);
    const InputSlot& kept = emit.emitter->inputs.at(7);
    const InputSlot& merged = emit.emitter->inputs.at(8);
    // Node 0 read input 7 from the start; nodes 1 and 2 read input 8 and are now listed under the
    // kept input as well.
    EXPECT_EQ(kept.consumers, (LinkerVector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(kept.flags, 0u);
    // The merged slot stays in the map under its old key 8, but its flags mark it as settled at
    // link time and its uid now names input 7. The kept input gets no flag and remains a normal
    // input.
    EXPECT_EQ(merged.flags, InputSlot::kResolvedAtLink | InputSlot::kMerged);
    EXPECT_EQ(merged.uid, 7u);
}

// ---- Derived outputs ----

// A colour source X (node 0, format 2, 3 mipmaps), a colour source Y
// (node 1) and a greyscale source Z (node 2), all 2^6 x 2^5 pixels.
class DerivedOutput : public ::testing::Test {
protected:
    static constexpr std::uint32_t kX = 100, kY = 101, kZ = 102, kDerived = 200;

    // Starts again from the three sources alone.
    void SetUp() override
    {
        // Tests that loop over cases call SetUp again, so each case starts from a new emitter and
        // its new nodes begin at the same number.
        emit = std::make_unique<Emit>();
        EngineGraphWriter graph(0x10);
        graph.imageOutput(kX, graph.uniform(true, 6, 5), 2, 3);
        graph.imageOutput(kY, graph.uniform(true, 6, 5));
        graph.imageOutput(kZ, graph.uniform(false, 6, 5));
        emit->add(graph);
        // The number the first derived node will get, 3 with these sources.
        base = static_cast<std::uint32_t>(emit->emitter->nodes.size());
    }

    // Each channel k reads channel k of the source over the full range 0 to 1. The fields not set
    // here keep their defaults, which by themselves lead to a single shuffle node; tests then
    // change what they need.
    StoredDerivation copyOf(std::uint32_t source)
    {
        StoredDerivation stored;
        stored.uid = kDerived;
        stored.derivation.sourceOutputUid = source;
        for (int k = 0; k < 4; ++k) {
            stored.derivation.channels[k] = {source, k, 0.0f, 1.0f};
        }
        return stored;
    }

    // Kind-7 node bytes: header, selectors.
    static Bytes shuffleHead(std::initializer_list<std::uint8_t> selectors)
    {
        // 0x65 is the size of the sources, exponent 6 for the width in the high half and 5 for the
        // height in the low half.
        Bytes out{7, 0x65, 0, 0};
        out.insert(out.end(), selectors);
        return out;
    }

    // The first 8 bytes of the node's block.
    Bytes head(std::uint32_t node) const
    {
        const Bytes bytes = emit->block(node);
        // A block shorter than 8 bytes is returned whole, so a wrong node fails the comparison
        // instead of being read past its end.
        return Bytes(bytes.begin(), bytes.begin() + std::min<std::size_t>(8, bytes.size()));
    }

    std::vector<std::uint32_t> nodeRefs(std::uint32_t node) const
    {
        // Leaves out block references, so a node function does not disturb the list; the order is
        // that of the links in the node.
        std::vector<std::uint32_t> out;
        for (const auto& [offset, kind, target] : emit->fixups(node)) {
            if (kind == kFixupNodeIndex) {
                out.push_back(static_cast<std::uint32_t>(target));
            }
        }
        return out;
    }

    std::unique_ptr<Emit> emit;
    std::uint32_t base = 0;
};

// A shuffle node has two links, a and b; selectors 0-3 take a channel of a and 4-7 one of b. A
// plain copy puts the source on both links and reads it through b, hence 4, 5, 6, 7.
TEST_F(DerivedOutput, ACopyOfOneOutputIsOneShuffleNodeOverIt)
{
    emit->emitter->emitOutputEntry(copyOf(kX));

    ASSERT_EQ(emit->emitter->nodes.size(), base + 1);
    EXPECT_EQ(head(base), shuffleHead({4, 5, 6, 7}));
    // 4 header bytes, 4 selectors and two node references of 4 bytes each.
    EXPECT_EQ(emit->block(base).size(), 16u);
    EXPECT_EQ(nodeRefs(base), (std::vector<std::uint32_t>{0, 0}));
    const NodeRecord& node = emit->emitter->nodes[base];
    EXPECT_EQ(node.dependencies, (LinkerVector<std::uint32_t>{0, 0}));
    EXPECT_EQ(node.header, emit->emitter->nodes[0].header);
    // The node comes from no graph, so it has neither an index in one nor a layout row.
    EXPECT_EQ(node.indexInGraph, 0xFFFFFFFFu);
    EXPECT_EQ(node.layoutRow, -1);

    const OutputSlot& slot = emit->emitter->outputs.at(kDerived);
    EXPECT_EQ(slot.type, ValueType::kImage);
    EXPECT_EQ(slot.packedFormat, 2u << 4 | 3u);
    EXPECT_EQ(slot.node, base);
    EXPECT_EQ(slot.flags, OutputSlot::kExported);
    // Adding an output is not a choice among outputs, so the mark stays unset.
    EXPECT_EQ(emit->emitter->selectionApplied, 0);
}

TEST_F(DerivedOutput, EachFurtherSourceAddsAShuffleNodeInNodeOrder)
{
    StoredDerivation stored = copyOf(kX);
    // Set wherever a test changes the channel table, here and in the levels tests below.
    stored.derivation.remap = 1;
    stored.derivation.channels[1] = {kY, 2, 0, 1};
    stored.derivation.channels[2] = {kZ, 0, 0, 1};
    stored.derivation.channels[3] = {kY, 9, 0, 1}; // channel numbers above 3 read channel 3
    emit->emitter->emitOutputEntry(stored);

    ASSERT_EQ(emit->emitter->nodes.size(), base + 2);
    // First X with Y: X's channels in place, Y's from b.
    EXPECT_EQ(head(base), shuffleHead({0, 6, 0, 7}));
    EXPECT_EQ(nodeRefs(base), (std::vector<std::uint32_t>{0, 1}));
    // Then the chain so far with Z: Z's channel from b, the others kept.
    EXPECT_EQ(head(base + 1), shuffleHead({0, 1, 4, 3}));
    EXPECT_EQ(nodeRefs(base + 1), (std::vector<std::uint32_t>{base, 2}));
    EXPECT_EQ(emit->emitter->outputs.at(kDerived).node, base + 1);
}

struct LevelsCase {
    const char* what;
    ChannelSource channel3; // channels 0-2 copy X without levels
    std::uint32_t levels;
    // Bit 3 (value 8) says that p4 is stored and bit 1 (value 2) that p5 is; a vector without its
    // bit is left out of the block.
    std::uint8_t presence; // byte 3 of the levels node
    Bytes vectors;         // lo, hi, then p4 and p5 when present
};

// Each vector has one float per channel, and only the last one differs from the plain 0 to 1. The
// range 0.8 to 0.2 is stored in rising order, lo 0.2 and hi 0.8, with p4 = 1 and p5 = 0 turning
// the result round, so presence is 8 + 2 = 10. An empty channel gets its 0 through p5 alone, even
// with levels off.
TEST_F(DerivedOutput, LevelsNodeVectorsFollowTheChannels)
{
    const LevelsCase cases[] = {
        {"empty channel", {0, 3, 0, 1}, 0, 2,
         floatBytes({0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0})},
        {"constant white", {kX, 3, 1, 1}, 1, 8,
         floatBytes({0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1})},
        {"inverted range", {kX, 3, 0.8f, 0.2f}, 1, 10,
         floatBytes({0, 0, 0, 0.2f, 1, 1, 1, 0.8f, 0, 0, 0, 1, 1, 1, 1, 0})},
        {"narrowed range", {kX, 3, 0.25f, 0.5f}, 1, 0,
         floatBytes({0, 0, 0, 0.25f, 1, 1, 1, 0.5f})},
    };
    for (const LevelsCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        StoredDerivation stored = copyOf(kX);
        stored.derivation.remap = 1;
        stored.derivation.levels = c.levels;
        stored.derivation.channels[3] = c.channel3;
        emit->emitter->emitOutputEntry(stored);

        ASSERT_EQ(emit->emitter->nodes.size(), base + 2);
        const std::uint32_t levels = base + 1;
        // 8 bytes of header and the reference to the shuffle node come before the vectors, so the
        // block has 12 bytes plus 16 for each vector stored.
        const Bytes expected = concat({{31, 0x65, 0, c.presence, 1, 0, 0, 0}, {0, 0, 0, 0}, c.vectors});
        EXPECT_EQ(emit->block(levels), expected);
        EXPECT_EQ(nodeRefs(levels), (std::vector<std::uint32_t>{base}));
        EXPECT_EQ(emit->emitter->nodes[levels].dependencies, (LinkerVector<std::uint32_t>{base}));
        EXPECT_EQ(emit->emitter->outputs.at(kDerived).node, levels);
    }
}

TEST_F(DerivedOutput, AConstantChannelIsNoSource)
{
    StoredDerivation stored = copyOf(kX);
    stored.derivation.remap = 1;
    stored.derivation.levels = 1;
    // Both ends of the range are 1, so the result does not depend on Y; if Y were read, the
    // shuffle node would link nodes 0 and 1.
    stored.derivation.channels[1] = {kY, 1, 1, 1};
    emit->emitter->emitOutputEntry(stored);
    // Y is not read: one shuffle node over X, then the levels node.
    EXPECT_EQ(nodeRefs(base), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(emit->block(base + 1)[0], 31);
}

struct ResizeCase {
    const char* what;
    std::int32_t mode, width, height;
    std::uint8_t sizeByte;
};

// The exponent is that of the next power of two at or above the size: 1000 gives 10, 300 gives 9
// and 5 gives 3. Exponents stop at 15 to fit their half of the byte. A size of -1 keeps the
// source's exponents, and a mode other than 0 is enough to add the node.
TEST_F(DerivedOutput, ResizeNodeSizeByte)
{
    const ResizeCase cases[] = {
        {"mode only keeps the size", 2, -1, -1, 0x65},
        {"1000 x 300", 0, 1000, 300, 0xA9},
        {"exponents above 15 are clamped", 0, 0x7FFFFFFF, 70000, 0xFF},
        {"a height of 0 counts as one pixel", 1, 5, 0, 0x30},
        {"powers of two", 0, 64, 1, 0x60},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        StoredDerivation stored = copyOf(kX);
        stored.derivation.mode = c.mode;
        stored.derivation.width = c.width;
        stored.derivation.height = c.height;
        emit->emitter->emitOutputEntry(stored);

        ASSERT_EQ(emit->emitter->nodes.size(), base + 2);
        const std::uint32_t resize = base + 1;
        // The mode is stored with bit 2 set and shifted by 2, so modes 0, 1 and 2 give 16, 20 and
        // 24. Bit 0 stays clear because this source has no node function.
        const Bytes expected{5, c.sizeByte, 6, static_cast<std::uint8_t>((c.mode | 4) << 2), 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(emit->block(resize), expected);
        EXPECT_EQ(nodeRefs(resize), (std::vector<std::uint32_t>{base}));
        EXPECT_EQ(emit->emitter->outputs.at(kDerived).node, resize);
    }
}

TEST_F(DerivedOutput, ANodeFunctionIsCarriedUnlessTheSizeChanges)
{
    // A function source: its function reference follows each node's links,
    // and the output flag is set while the size is kept.
    Emit withFunction;
    EngineGraphWriter graph(0x10);
    graph.floatInput(7, 0.0f);
    graph.imageOutput(kX, graph.functionNode(EngineGraphWriter::addInputFunction(7, 1.0f)));
    withFunction.add(graph);
    const ImageBlock* code = withFunction.emitter->nodes[0].function.block;
    ASSERT_NE(code, nullptr);

    for (std::int32_t width : {-1, 256}) {
        SCOPED_TRACE(width);
        StoredDerivation stored = copyOf(kX);
        // Both rounds add to the same emitter, so each needs its own uid: 200 for width -1 and 457
        // for 256.
        stored.uid = kDerived + static_cast<std::uint32_t>(width + 1);
        stored.derivation.mode = 1;
        stored.derivation.width = width;
        stored.derivation.height = width;
        // Read before the call, while the node count is still the number of the node about to be
        // added.
        const auto shuffle = static_cast<std::uint32_t>(withFunction.emitter->nodes.size());
        withFunction.emitter->emitOutputEntry(stored);
        const std::uint32_t resize = shuffle + 1;

        // The 16 bytes of a shuffle node and 4 for the function reference. The shuffle node
        // carries it in both rounds; only the resize node after it drops it at a new size.
        EXPECT_EQ(withFunction.block(shuffle).size(), 20u);
        EXPECT_EQ(withFunction.referencedBlock(shuffle), code);
        const bool keeps = width <= 0;
        EXPECT_EQ(withFunction.block(resize).size(), keeps ? 16u : 12u);
        EXPECT_EQ(withFunction.block(resize)[3] & 1, keeps ? 1 : 0);
        EXPECT_EQ(withFunction.emitter->nodes[resize].function.block, keeps ? code : nullptr);
        // The output's flag goes with its last node: set while the resize node still has the
        // function, absent once the size changes.
        EXPECT_EQ(withFunction.emitter->outputs.at(stored.uid).flags,
                  keeps ? OutputSlot::kExported | OutputSlot::kOutputFlag : OutputSlot::kExported);
    }
}

struct FormatCase {
    const char* what;
    std::int32_t format, mipmaps;
    std::uint32_t packed;
};

// The word is the format shifted by 4 with the mipmaps in the low four bits, and -1 takes the
// source's value. Mipmaps of 20 are limited to 15, as a larger number would run into the format: 4
// and 20 give 0x4F.
TEST_F(DerivedOutput, PackedFormatWord)
{
    const FormatCase cases[] = {
        {"source's format and mipmaps", -1, -1, 2u << 4 | 3u},
        {"own format", 9, -1, 9u << 4 | 3u},
        {"own mipmaps", -1, 5, 2u << 4 | 5u},
        {"mipmaps above 15", 4, 20, 4u << 4 | 15u},
    };
    // The emitter is not restarted here, so each case writes the output of the same uid again and
    // must replace the word of the case before.
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        StoredDerivation stored = copyOf(kX);
        stored.derivation.format = c.format;
        stored.derivation.mipmaps = c.mipmaps;
        emit->emitter->emitOutputEntry(stored);
        EXPECT_EQ(emit->emitter->outputs.at(kDerived).packedFormat, c.packed);
    }
}

} // namespace
