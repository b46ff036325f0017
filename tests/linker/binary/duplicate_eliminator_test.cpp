/*
 * Builds small link images block by block, runs DuplicateEliminator over them and checks which
 * blocks and nodes end up standing for which. The helpers make blocks of image bytes with fix-ups,
 * of bytes outside the image or of a payload; addNode puts a block under a node record, and run
 * sets the option and processes the records. Results show in the node records and fix-ups, which
 * are rewritten in place, in the blocks' canonical pointers and in the remap of node indices.
 * Order matters: the first of several equals is kept, and a block can match only once its
 * references are settled.
 */
#include "linker/binary/duplicate_eliminator.h"

#include "linker/base/aligned_bytes.h"
#include "linker/base/hashing.h"
#include "linker/emit/element_array_payload.h"
#include "linker/emit/node_context.h"
#include "linker/image/block_allocator.h"
#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"
#include "linker/image/node_payload.h"
#include "linker/linker.h"
#include "linker/workspace/link_environment.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A function with this value is its block as a whole; node 4 of the scenario has the offset 16
// into its block instead.
constexpr std::uint32_t kWholeBlock = FunctionCodeRef::kBlockItself;

// A payload equal to every other KeyedPayload with the same key.
class KeyedPayload final : public NodePayload {
public:
    // Gives each key a hash of its own, so payloads with different keys collide only where a test
    // asks for it. Key 3 hashes to 0x5EED0003.
    explicit KeyedPayload(std::uint32_t key) : KeyedPayload(key, 0x5EED0000u + key) {}
    // A payload whose hash is given, so tests can make unequal payloads
    // collide.
    KeyedPayload(std::uint32_t key, std::uint64_t hash) : key_(key), hash_(hash) {}
    std::uint64_t byteSize() const override { return 8; }
    std::uint32_t kind() const override { return 0; }
    bool equals(const NodePayload& other) const override
    {
        // Only keyed payloads exist in these tests.
        return other.kind() == kind() && static_cast<const KeyedPayload&>(other).key_ == key_;
    }
    std::uint64_t hash() const override { return hash_; }
    void write(ImageCursor& cursor) override { cursor.put(std::uint64_t{key_}); }

private:
    std::uint32_t key_;
    std::uint64_t hash_;
};

// A field of a block written after its bytes: a fix-up with a u32 placeholder.
struct Ref {
    std::int32_t kind;
    // Either a block encoded by blockTarget or a plain node index, depending on `kind`.
    std::uint64_t target;
};

Ref blockRef(const ImageBlock* block) { return {kFixupBlockOffset, blockTarget(block)}; }
Ref nodeRef(std::uint32_t node) { return {kFixupNodeIndex, node}; }

class DuplicateEliminatorTest : public ::testing::Test {
public:
    // A block in the scratch image: its bytes, then one u32 field per ref.
    ImageBlock* imageBlock(const std::vector<std::uint8_t>& bytes, const std::vector<Ref>& refs = {})
    {
        ImageBlock* block = blocks.allocate(4);
        writeBlock(block, bytes, refs);
        return block;
    }

    // Separate from imageBlock so that a block can be allocated first and written once the block
    // it refers to exists, which a cycle needs. The fields for `refs` follow the bytes: after 4
    // bytes the first fix-up sits at offset 4, the second at 8. Room for both parts is reserved
    // before the first write.
    void writeBlock(ImageBlock* block, const std::vector<std::uint8_t>& bytes, const std::vector<Ref>& refs)
    {
        ImageCursor cursor;
        cursor.open(*block, image);
        cursor.reserve(bytes.size() + 4 * refs.size());
        cursor.putBytes(bytes.data(), bytes.size());
        for (const Ref& ref : refs) {
            cursor.writeFixup(ref.kind, ref.target, 0);
        }
        cursor.close();
    }

    ImageBlock* outsideBlock(const void* address, std::uint64_t size)
    {
        ImageBlock* block = blocks.allocate(4);
        block->setExternal(address, size);
        return block;
    }

    ImageBlock* payloadBlock(NodePayload* payload)
    {
        ImageBlock* block = blocks.allocate(64);
        block->setPayload(payload);
        return block;
    }

    // The index is the record's position, and node references, dependencies and the remap all
    // count by it, so records must be added in the order in which they are to be processed. A
    // later call can move the records, so the returned reference should not be kept.
    NodeRecord& addNode(ImageBlock* block, std::vector<std::uint32_t> dependencies = {}, FunctionCodeRef function = {})
    {
        NodeRecord& node = nodes.emplace_back();
        node.block = block;
        node.function = function;
        node.dependencies.assign(dependencies.begin(), dependencies.end());
        node.index = static_cast<std::uint32_t>(nodes.size() - 1);
        return node;
    }

    // Runs the eliminator with option LINKER_OPT_DEDUP = mode over the nodes.
    // expectedBlocks as the emitter would pass its block count.
    DuplicateEliminator& run(std::uint64_t mode, std::size_t expectedBlocks = 0)
    {
        options[LINKER_OPT_DEDUP] = mode;
        // A new eliminator for each run means that nothing learned in an earlier run carries over.
        // It also destroys the previous one, so a reference returned by an earlier run must not be
        // used any more.
        eliminator = std::make_unique<DuplicateEliminator>(environment);
        eliminator->run(nodes, expectedBlocks);
        return *eliminator;
    }

    AlignedBytes storage;
    ImageBuffer image{storage};
    BlockAllocator blocks;
    LinkerVector<NodeRecord> nodes;
    std::uint64_t options[LINKER_OPTION_COUNT] = {0, 255, 0, 255, 0x10000};
    LinkEnvironment environment{0, options, nullptr};
    std::unique_ptr<DuplicateEliminator> eliminator;
};

using DuplicateEliminatorHash = DuplicateEliminatorTest;

// The expected numbers are fixed, so a change to the hash function or to what is fed into it shows
// up here, even one under which equal blocks would still hash alike. An empty block without
// fix-ups hashes to 0.
TEST_F(DuplicateEliminatorHash, ImageBlocksHashTheirBytesThenTheirFixups)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::vector<Ref> refs;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {{}, {}, 0},
        {{'a', 'b', 'c'}, {}, 0x9115513a7db3a02full},
        {{1, 2, 3, 4}, {nodeRef(7)}, 0xbfb868811363c9a1ull},
        {{}, {{2, 7}, {3, 0x80000001u}}, 0xe33b34207f2f4225ull},
        // The kind is sign-extended: -1 hashes as eight 0xFF bytes.
        {{}, {{-1, 0}}, 0x90b190b16ec20e66ull},
    };
    for (const Case& c : cases) {
        const ImageBlock* block = imageBlock(c.bytes, c.refs);
        EXPECT_EQ(DuplicateEliminator::blockHash(*block), c.hash) << "bytes " << c.bytes.size() << ", fixups "
                                                                   << c.refs.size();
    }
}

TEST_F(DuplicateEliminatorHash, OutsideBytesHashByAddressWithoutReadingThem)
{
    // Both halves hold the same bytes, so a hash of the contents would give both blocks one value.
    // The later write to bytes[0] must leave the hash as it was.
    std::uint8_t bytes[8] = {1, 2, 3, 4, 1, 2, 3, 4};
    const ImageBlock* first = outsideBlock(bytes, 4);
    const ImageBlock* second = outsideBlock(bytes + 4, 4);
    const std::uint64_t before = DuplicateEliminator::blockHash(*first);
    EXPECT_NE(before, DuplicateEliminator::blockHash(*second));
    bytes[0] = 0xEE;
    EXPECT_EQ(DuplicateEliminator::blockHash(*first), before);
}

TEST_F(DuplicateEliminatorHash, PayloadBlocksHashAsTheirPayloadAlone)
{
    ImageBlock* block = payloadBlock(new KeyedPayload(3));
    // The added fix-up must not change the hash, which stays the payload's own 0x5EED0000 + 3.
    block->fixups.push_back(ImageFixup{0, kFixupNodeIndex, 9});
    EXPECT_EQ(DuplicateEliminator::blockHash(*block), 0x5EED0003u);
}

TEST_F(DuplicateEliminatorTest, BlockEquality)
{
    // Static storage lets the lambdas below name these arrays without a capture, which they need
    // in order to convert to function pointers. The first two have the same contents on purpose:
    // outside blocks are equal by address and size, not by their bytes.
    static const std::uint8_t outside[4] = {1, 2, 3, 4};
    static const std::uint8_t otherOutside[4] = {1, 2, 3, 4};
    static const std::uint8_t elements[16] = {1, 0, 2, 0, 3, 0, 4, 0};
    using Pair = std::pair<ImageBlock*, ImageBlock*>;
    struct Case {
        const char* name;
        Pair (*make)(DuplicateEliminatorTest&);
        bool equal;
    };
    const Case cases[] = {
        {"same bytes and fixups",
         [](DuplicateEliminatorTest& t) {
             return Pair{t.imageBlock({1, 2}, {nodeRef(3)}), t.imageBlock({1, 2}, {nodeRef(3)})};
         },
         true},
        {"one byte differs",
         [](DuplicateEliminatorTest& t) { return Pair{t.imageBlock({1, 2}), t.imageBlock({1, 3})}; }, false},
        {"one is a prefix of the other",
         [](DuplicateEliminatorTest& t) { return Pair{t.imageBlock({1, 2}), t.imageBlock({1, 2, 0})}; }, false},
        {"fixup kind differs",
         [](DuplicateEliminatorTest& t) {
             return Pair{t.imageBlock({1}, {{2, 5}}), t.imageBlock({1}, {{3, 5}})};
         },
         false},
        {"fixup offset differs",
         [](DuplicateEliminatorTest& t) {
             // Both blocks are eight bytes long, so the case turns on where the fix-up sits: at
             // offset 4 in the one made by imageBlock, at offset 0 here.
             ImageBlock* atZero = t.imageBlock({0, 0, 0, 0, 0, 0, 0, 0});
             atZero->fixups.push_back(ImageFixup{0, kFixupNodeIndex, 0});
             return Pair{t.imageBlock({0, 0, 0, 0}, {nodeRef(0)}), atZero};
         },
         false},
        {"fixup target differs",
         [](DuplicateEliminatorTest& t) {
             return Pair{t.imageBlock({1}, {nodeRef(1)}), t.imageBlock({1}, {nodeRef(2)})};
         },
         false},
        {"fixup count differs",
         [](DuplicateEliminatorTest& t) {
             // Both blocks are four bytes long, but those of the second are the field of its
             // fix-up, so equal size is not enough.
             return Pair{t.imageBlock({0, 0, 0, 0}), t.imageBlock({}, {{20, 0}})};
         },
         false},
        {"image and outside bytes alike",
         [](DuplicateEliminatorTest& t) { return Pair{t.imageBlock({1, 2, 3, 4}), t.outsideBlock(outside, 4)}; },
         false},
        {"outside at one address",
         [](DuplicateEliminatorTest& t) { return Pair{t.outsideBlock(outside, 4), t.outsideBlock(outside, 4)}; },
         true},
        {"outside alike at two addresses",
         [](DuplicateEliminatorTest& t) {
             return Pair{t.outsideBlock(outside, 4), t.outsideBlock(otherOutside, 4)};
         },
         false},
        {"outside at one address, two sizes",
         [](DuplicateEliminatorTest& t) { return Pair{t.outsideBlock(outside, 4), t.outsideBlock(outside, 3)}; },
         false},
        {"equal payloads",
         [](DuplicateEliminatorTest& t) {
             return Pair{t.payloadBlock(new KeyedPayload(1)), t.payloadBlock(new KeyedPayload(1))};
         },
         true},
        {"unequal payloads",
         [](DuplicateEliminatorTest& t) {
             return Pair{t.payloadBlock(new KeyedPayload(1)), t.payloadBlock(new KeyedPayload(2))};
         },
         false},
        {"payload and plain block of its size",
         [](DuplicateEliminatorTest& t) {
             return Pair{t.payloadBlock(new KeyedPayload(0)), t.imageBlock({0, 0, 0, 0, 0, 0, 0, 0})};
         },
         false},
        {"element arrays over one source",
         [](DuplicateEliminatorTest& t) {
             // Two element arrays count as different even with the same source and the same
             // arguments. Nodes 7 and 8 of the scenario below stay apart for this reason.
             const ByteSpan source(elements, sizeof elements);
             return Pair{t.payloadBlock(new ElementArrayPayload(source, 0, 1, 2)),
                         t.payloadBlock(new ElementArrayPayload(source, 0, 1, 2))};
         },
         false},
    };
    for (const Case& c : cases) {
        const auto [a, b] = c.make(*this);
        EXPECT_EQ(DuplicateEliminator::blockEquals(*a, *b), c.equal) << c.name;
        // The answer must not depend on which block was met first, as that follows from the order
        // of the nodes.
        EXPECT_EQ(DuplicateEliminator::blockEquals(*b, *a), c.equal) << c.name << " (swapped)";
        // Equal blocks must hash alike, or a lookup by hash would miss them. The reverse is not
        // asked for, since unequal blocks may collide.
        if (c.equal) {
            EXPECT_EQ(DuplicateEliminator::blockHash(*a), DuplicateEliminator::blockHash(*b)) << c.name;
        }
    }
}

// Eleven nodes covering every rule, run under each option mode:
//   0  P0 = 1 2 3 4 -> S0            5  P5 = 1 2 3 4 -> S0 (the very same block)
//   1  P1 = 1 2 3 4 -> S1 (= S0)     6  P6 = "xyz"  (bytes of S0, no reference)
//   2  P2 = 9 9 9 9, node 0 -> F2    7, 8   P = 7 7 7 7 -> own element array
//   3  P3 = 9 9 9 9, node 1 -> F3    9, 10  P = 6 6 6 6 -> own equal payload
//   4  P4 = 4 4 4 4 -> M (machine code, bytes of F2), function at offset 16
// Nodes 2 and 3 also depend on the node they name and run their program
// block (F2, F3 equal bytecode) as their whole-block function.
class DedupScenario : public DuplicateEliminatorTest {
protected:
    // Referenced blocks are made before the nodes' own, because a fix-up needs the address of its
    // target. F2, F3 and M have equal bytes, and F2 is reached first, through node 2, so with
    // sharing on it becomes the canonical block of all three.
    void build()
    {
        static const std::uint8_t elements[16] = {1, 0, 2, 0, 3, 0, 4, 0};
        ImageBlock* s0 = named("S0", imageBlock({'x', 'y', 'z'}));
        ImageBlock* s1 = named("S1", imageBlock({'x', 'y', 'z'}));
        ImageBlock* f2 = named("F2", imageBlock({0xB0, 0xB1}));
        ImageBlock* f3 = named("F3", imageBlock({0xB0, 0xB1}));
        ImageBlock* m = named("M", imageBlock({0xB0, 0xB1}));
        const ByteSpan source(elements, sizeof elements);
        ImageBlock* e7 = named("E7", payloadBlock(new ElementArrayPayload(source, 0, 1, 2)));
        ImageBlock* e8 = named("E8", payloadBlock(new ElementArrayPayload(source, 0, 1, 2)));
        ImageBlock* q9 = named("Q9", payloadBlock(new KeyedPayload(5)));
        ImageBlock* q10 = named("Q10", payloadBlock(new KeyedPayload(5)));

        addNode(named("P0", imageBlock({1, 2, 3, 4}, {blockRef(s0)})));
        addNode(named("P1", imageBlock({1, 2, 3, 4}, {blockRef(s1)})));
        // The node reference comes before the block reference, so it is fixups[0] of P2 and P3;
        // the mode test reads it by that position.
        addNode(named("P2", imageBlock({9, 9, 9, 9}, {nodeRef(0), blockRef(f2)})), {0}, {f2, kWholeBlock});
        addNode(named("P3", imageBlock({9, 9, 9, 9}, {nodeRef(1), blockRef(f3)})), {1}, {f3, kWholeBlock});
        addNode(named("P4", imageBlock({4, 4, 4, 4}, {blockRef(m)})), {}, {m, 16});
        addNode(named("P5", imageBlock({1, 2, 3, 4}, {blockRef(s0)})));
        addNode(named("P6", imageBlock({'x', 'y', 'z'})));
        addNode(named("P7", imageBlock({7, 7, 7, 7}, {blockRef(e7)})));
        addNode(named("P8", imageBlock({7, 7, 7, 7}, {blockRef(e8)})));
        addNode(named("P9", imageBlock({6, 6, 6, 6}, {blockRef(q9)})));
        addNode(named("P10", imageBlock({6, 6, 6, 6}, {blockRef(q10)})));
    }

    ImageBlock* named(const char* name, ImageBlock* block)
    {
        byName[name] = block;
        return block;
    }

    // Looks a block up by address, so that a mismatch is reported with readable names. "null" is
    // also the word the expected values use for a canonical pointer that was never set.
    std::string nameOf(const ImageBlock* block) const
    {
        for (const auto& [name, candidate] : byName) {
            if (candidate == block) {
                return name;
            }
        }
        return block == nullptr ? "null" : "unnamed";
    }

    std::map<std::string, ImageBlock*> byName;
};

struct ModeCase {
    std::uint64_t option;
    std::array<const char*, 11> nodeBlocks;
    // Empty when no node was merged; otherwise one entry for each node, holding the index of the
    // node that stands for it.
    std::vector<std::uint32_t> remap;
    // Node 3: its dependency, the target of its node reference, its program.
    std::uint32_t node3Dependency;
    std::uint64_t node3NodeRef;
    const char* node3Function;
    // Canonicals of blocks reached only through references ("null": never
    // examined).
    const char* s1Canonical;
    const char* mCanonical;
    const char* e8Canonical;
    const char* q10Canonical;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << "option " << c.option; }

const std::vector<std::uint32_t> kNoRemap;
const std::array<const char*, 11> kOwnBlocks = {"P0", "P1", "P2", "P3", "P4", "P5",
                                                "P6", "P7", "P8", "P9", "P10"};
// Sharing alone: S1 becomes S0, which makes P1 equal P0, and Q10 becomes Q9, which makes P10 equal
// P9. Node 6 takes S0, a block first met through a reference. P3 stays apart from P2 because its
// node reference is still 1, not 0.
const std::array<const char*, 11> kSharedBlocks = {"P0", "P0", "P2", "P3", "P4", "P0",
                                                   "S0", "P7", "P8", "P9", "P9"};
// Merging alone compares the nodes' blocks without following their block references. P5 equals P0
// since both name S0 itself; P1 names S1, an equal block at another address, and so stays.
const std::array<const char*, 11> kMergeOnlyBlocks = {"P0", "P1", "P2", "P3", "P4", "P0",
                                                      "P6", "P7", "P8", "P9", "P10"};
// With both on, node 1 merges into node 0 and F3 becomes F2. The two references of P3 are then
// those of P2, so node 3 gets P2 as well.
const std::array<const char*, 11> kSharedMergedBlocks = {"P0", "P0", "P2", "P2", "P4", "P0",
                                                         "S0", "P7", "P8", "P9", "P9"};

// In the tested values only the two lowest bits count: bit 0 turns on sharing, bit 1 merging.
// 0x100 has neither and acts as 0, 0xFD lacks bit 1 and only shares, 0xFE lacks bit 0 and only
// merges, and 255 does both.
ModeCase offCase(std::uint64_t option)
{
    return {option, kOwnBlocks, kNoRemap, 1, 1, "F3", "null", "null", "null", "null"};
}
ModeCase shareCase(std::uint64_t option)
{
    return {option, kSharedBlocks, kNoRemap, 1, 1, "F2", "S0", "F2", "E8", "Q9"};
}
ModeCase mergeCase(std::uint64_t option)
{
    // Node 5 is the one merge here. Node 1 keeps its own index, so node 3 goes on depending on 1.
    return {option, kMergeOnlyBlocks, {0, 1, 2, 3, 4, 0, 6, 7, 8, 9, 10}, 1, 1, "F3", "null", "null", "null", "null"};
}
ModeCase bothCase(std::uint64_t option)
{
    // Node 6 keeps index 6 although its block becomes S0: no earlier node has S0 as its own block,
    // so there is none to merge into.
    return {option, kSharedMergedBlocks, {0, 0, 2, 2, 4, 0, 6, 7, 8, 9, 9}, 0, 0, "F2", "S0", "F2", "E8", "Q9"};
}

// The scenario already derives from testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DedupModes : public DedupScenario, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DedupModes, SharesAndMergesAsTheOptionSays)
{
    const ModeCase& c = GetParam();
    build();
    const DuplicateEliminator& result = run(c.option);

    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nameOf(nodes[i].block), c.nodeBlocks[i]) << "node " << i;
    }
    EXPECT_EQ(std::vector<std::uint32_t>(result.remap().begin(), result.remap().end()), c.remap);

    const NodeRecord& node3 = nodes[3];
    EXPECT_EQ(std::vector<std::uint32_t>(node3.dependencies.begin(), node3.dependencies.end()),
              std::vector<std::uint32_t>{c.node3Dependency});
    // Reached by name because nodes[3].block may be P2 by now, whose fix-up has named node 0 from
    // the start and would hide a missing rewrite in P3.
    EXPECT_EQ(byName["P3"]->fixups[0].target, c.node3NodeRef);
    EXPECT_EQ(nameOf(node3.function.block), c.node3Function);
    EXPECT_EQ(node3.function.value, kWholeBlock);
    EXPECT_EQ(std::vector<std::uint32_t>(nodes[2].dependencies.begin(), nodes[2].dependencies.end()),
              std::vector<std::uint32_t>{0});

    EXPECT_EQ(nameOf(byName["S1"]->canonical), c.s1Canonical);
    // A followed reference points at the canonical copy afterwards.
    const bool followed = std::string(c.s1Canonical) != "null";
    EXPECT_EQ(nameOf(targetBlock(byName["P1"]->fixups[0].target)), followed ? "S0" : "S1");
    EXPECT_EQ(nameOf(byName["M"]->canonical), c.mCanonical);
    EXPECT_EQ(nameOf(byName["E8"]->canonical), c.e8Canonical);
    EXPECT_EQ(nameOf(byName["Q10"]->canonical), c.q10Canonical);
    // A machine-code function is an offset into its block, never replaced,
    // even when that block equals another.
    EXPECT_EQ(nameOf(nodes[4].function.block), "M");
    EXPECT_EQ(nodes[4].function.value, 16u);
}

INSTANTIATE_TEST_SUITE_P(OptionModes, DedupModes,
                         ::testing::Values(offCase(0), offCase(0x100), shareCase(1), shareCase(0xFD), mergeCase(2),
                                           mergeCase(0xFE), bothCase(3), bothCase(255)));

TEST_F(DuplicateEliminatorTest, RemapStaysEmptyWhenOnlyBlocksWereShared)
{
    // The nodes' own blocks start with different bytes, so making S1 a duplicate of S0 rewrites a
    // reference but merges no node. The remap is then left empty instead of being filled with 0
    // and 1, so a reader must take an empty remap to mean that each index stands for itself.
    ImageBlock* s0 = imageBlock({5, 5});
    ImageBlock* s1 = imageBlock({5, 5});
    ImageBlock* p0 = imageBlock({1}, {blockRef(s0)});
    ImageBlock* p1 = imageBlock({2}, {blockRef(s1)});
    addNode(p0);
    addNode(p1, {0});
    const DuplicateEliminator& result = run(3);

    EXPECT_TRUE(result.remap().empty());
    EXPECT_EQ(s1->canonical, s0);
    EXPECT_EQ(p1->fixups[0].target, blockTarget(s0));
    EXPECT_EQ(nodes[0].block, p0);
    EXPECT_EQ(nodes[1].block, p1);
}

TEST_F(DuplicateEliminatorTest, DeepReferenceChainsMergeLevelByLevel)
{
    // Two chains P -> A1 -> ... -> A40 of equal bytes: each level can equal
    // its twin only after the level below it was merged.
    constexpr int kDepth = 40;
    // Each chain is built from the bottom up. A block holds its level number, so it can match only
    // its twin in the other chain, and at first the twins still name different blocks. The walk
    // from P must therefore settle the 0xAA block first and rewrite each reference on the way back
    // up; a level compared too early would stay apart, and so would those above it, up to the
    // node.
    std::vector<ImageBlock*> chains[2];
    for (std::vector<ImageBlock*>& chain : chains) {
        ImageBlock* below = imageBlock({0xAA});
        chain.push_back(below);
        for (int level = 1; level < kDepth; ++level) {
            below = imageBlock({static_cast<std::uint8_t>(level)}, {blockRef(below)});
            chain.push_back(below);
        }
        addNode(imageBlock({0xFF}, {blockRef(below)}));
    }
    const DuplicateEliminator& result = run(3);

    for (int level = 0; level < kDepth; ++level) {
        EXPECT_EQ(chains[1][level]->canonical, chains[0][level]) << "level " << level;
    }
    EXPECT_EQ(nodes[1].block, nodes[0].block);
    EXPECT_EQ(std::vector<std::uint32_t>(result.remap().begin(), result.remap().end()),
              (std::vector<std::uint32_t>{0, 0}));
}

TEST_F(DuplicateEliminatorTest, MergedNodesChainThroughEarlierMerges)
{
    // 0 and 1 are equal; 2 reads 0 and 3 reads 1, so 3 equals 2 once its
    // reference is rewritten; 4 reads 3 and keeps reading 2's stand-in.
    addNode(imageBlock({1}));
    addNode(imageBlock({1}));
    addNode(imageBlock({2}, {nodeRef(0)}), {0});
    addNode(imageBlock({2}, {nodeRef(1)}), {1});
    addNode(imageBlock({3}, {nodeRef(3)}), {1, 3});
    const DuplicateEliminator& result = run(2);

    // In order: node 1 merges into 0, which turns the reference of node 3 from 1 into 0 and makes
    // it equal to node 2. The reference of node 4 then goes from 3 to 2, and its dependencies from
    // {1, 3} to {0, 2}. Entries name the node that was kept, so a single lookup is enough.
    EXPECT_EQ(std::vector<std::uint32_t>(result.remap().begin(), result.remap().end()),
              (std::vector<std::uint32_t>{0, 0, 2, 2, 4}));
    EXPECT_EQ(nodes[4].block->fixups[0].target, 2u);
    EXPECT_EQ(std::vector<std::uint32_t>(nodes[4].dependencies.begin(), nodes[4].dependencies.end()),
              (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(nodes[3].block, nodes[2].block);
    EXPECT_EQ(nodes[3].block->owner, 2u) << "the canonical block keeps its first node";
}

TEST_F(DuplicateEliminatorTest, ANodeWhoseReferencesWereRewrittenBeforeItsTurnFindsItsEqual)
{
    // Node 4 reads S1, which node 3's walk made S0's duplicate, and node 1,
    // merged into node 0: only with both rewrites does its block equal node
    // 2's, right after the nodes that decide them.
    struct Case {
        std::uint64_t mode;
        bool merges;
    };
    // Sharing alone turns P4 into {S0, node 1}, merging alone into {S1, node 0}. Neither equals
    // P2, which is {S0, node 0}.
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.mode);
        nodes.clear();
        ImageBlock* s0 = imageBlock({5});
        ImageBlock* s1 = imageBlock({5});
        addNode(imageBlock({1}));
        addNode(imageBlock({1}));
        ImageBlock* p2 = imageBlock({3}, {blockRef(s0), nodeRef(0)});
        addNode(p2, {0});
        addNode(imageBlock({4}, {blockRef(s1)}));
        ImageBlock* p4 = imageBlock({3}, {blockRef(s1), nodeRef(1)});
        addNode(p4, {1});
        const DuplicateEliminator& result = run(c.mode);

        EXPECT_EQ(nodes[4].block, c.merges ? p2 : p4);
        if (c.merges) {
            EXPECT_EQ(result.remap().at(4), 2u);
        }
    }
}

TEST_F(DuplicateEliminatorTest, NodeReferencesToLaterNodesAreLeftAlone)
{
    // Forward references break the emitter's order; the remap has no entry
    // for them yet, so they keep their index instead of becoming node 0, and
    // an index beyond the records is never read.
    addNode(imageBlock({1}));
    // There are just three records, so dependency 7 names none of them. Node 2 does merge into
    // node 0 later, but node 1 has been handled by then and its fix-up keeps the 2.
    addNode(imageBlock({1}, {nodeRef(2)}), {7});
    addNode(imageBlock({1}));
    run(3);

    EXPECT_EQ(nodes[1].block->fixups[0].target, 2u);
    EXPECT_EQ(nodes[1].dependencies[0], 7u);
    EXPECT_EQ(nodes[2].block, nodes[0].block);
}

TEST_F(DuplicateEliminatorTest, ProgramNotReachedByAReferenceKeepsItsBlock)
{
    ImageBlock* program = imageBlock({0xB0});
    // The function field alone names the program; no fix-up leads to it. Sharing examines the
    // blocks that references reach, so this one gets no canonical copy, and the field must keep
    // its block instead of turning null.
    addNode(imageBlock({1}), {}, {program, kWholeBlock});
    run(1);
    EXPECT_EQ(nodes[0].function.block, program);
}

TEST_F(DuplicateEliminatorTest, NodeWithoutBlockIsSkipped)
{
    // The empty record still takes up index 0. The node after it must be neither renumbered nor
    // matched with it, and the empty remap shows that no merge took place.
    addNode(nullptr);
    addNode(imageBlock({1}));
    const DuplicateEliminator& result = run(3);
    EXPECT_EQ(nodes[0].block, nullptr);
    EXPECT_TRUE(result.remap().empty());
}

TEST_F(DuplicateEliminatorTest, BlocksWithCollidingHashesAreToldApartByContent)
{
    // 300 payload blocks over 100 keys: hashes that collide in full, in the
    // table's tag alone (equal high halves) or not at all. Blocks of one key
    // share the first; the table is either sized for every block up front
    // or grows from its smallest size while the blocks go in.
    constexpr std::uint32_t kKeys = 100;
    constexpr std::uint32_t kBlocks = 3 * kKeys;
    struct Case {
        const char* name;
        std::uint64_t (*hash)(std::uint32_t key);
        std::size_t expectedBlocks;
    };
    // In the third case the high half is 7 for all keys, while the low half is the key times an
    // odd constant, which differs for each key modulo 2^32. In the last case the key is part of
    // the high half, so the tags differ as well.
    const Case cases[] = {
        {"one hash for all, sized", [](std::uint32_t) { return std::uint64_t{0x1234}; }, kBlocks},
        {"one hash for all, growing", [](std::uint32_t) { return std::uint64_t{0x1234}; }, 0},
        {"one tag, other low bits", [](std::uint32_t key) { return (std::uint64_t{7} << 32) | (key * 2654435761u); }, 0},
        {"distinct hashes", [](std::uint32_t key) { return (std::uint64_t{key} << 40) ^ (key * 40503u); }, kBlocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The records of the previous case point at blocks that the reset takes back, so they are
        // dropped first. Clearing them also makes the node indices start at 0 again, which the
        // remap check relies on.
        nodes.clear();
        blocks.reset();
        std::vector<ImageBlock*> made;
        for (std::uint32_t i = 0; i < kBlocks; ++i) {
            // 37 and 100 have no common factor, so each run of 100 blocks visits every key once,
            // in scattered order, and then the keys repeat: blocks 1, 101 and 201 all have key 37.
            const std::uint32_t key = (i * 37) % kKeys;
            made.push_back(payloadBlock(new KeyedPayload(key, c.hash(key))));
            addNode(made.back());
        }
        const DuplicateEliminator& result = run(3, c.expectedBlocks);

        std::map<std::uint32_t, std::uint32_t> firstOfKey;
        for (std::uint32_t i = 0; i < kBlocks; ++i) {
            // emplace leaves an existing entry alone, so this gives the index of the key's first
            // block whether or not it was added just now. For block 201 it is 1.
            const std::uint32_t first = firstOfKey.emplace((i * 37) % kKeys, i).first->second;
            ASSERT_EQ(made[i]->canonical, made[first]) << "block " << i;
            EXPECT_EQ(nodes[i].block, made[first]) << "block " << i;
            EXPECT_EQ(result.remap()[i], first) << "block " << i;
        }
    }
}

TEST_F(DuplicateEliminatorTest, ReferenceCycleEnds)
{
    // `a` is allocated before it is written, because b needs its address and a in turn names b.
    // The walk from a to b and back must stop at a block it has already entered. The contents 1
    // and 2 differ, so both blocks remain their own canonical copy and the reference from a to b
    // is unchanged.
    ImageBlock* a = blocks.allocate(4);
    ImageBlock* b = imageBlock({2}, {blockRef(a)});
    writeBlock(a, {1}, {blockRef(b)});
    addNode(a);
    run(1);
    EXPECT_EQ(a->canonical, a);
    EXPECT_EQ(b->canonical, b);
    EXPECT_EQ(a->fixups[0].target, blockTarget(b));
}

} // namespace
