/*
 * Checks the image blocks made by translating operation-tree nodes, plus the extent computed for a
 * turned rectangle. A tree test writes records into its own Translation's data, wraps the root's
 * offset in a node body with translateTree, then walks the result through rootOf and childAt.
 * Children are added before their parents because a record holds its children's offsets; the cycle
 * and chain tests work out offsets from nextOffset instead. With kJit, functions show up as
 * recorded code generator calls, while kBytecode tests look for function and parameter blocks.
 * References are found through fix-ups, since the words they stand for read zero in the block
 * bytes.
 */
#include "linker/emit/operation_tree.h"

#include "tests/linker/emit/node_translation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace TranslationTest;
using TestKit::CodeGenCall;
using TestKit::fieldBits;
using TestKit::NodeHeader;
namespace Word = TestKit::OperationWord;

// W19-20 value, W21-22 pair A, W23-24 pair B, W25-26 pair C, W27-28 scalar D.
constexpr std::uint32_t valueMode(std::uint32_t m) { return m << 19; }
// In these tests mode 0 takes no parameter words, mode 1 takes constants and mode 2 takes one
// function offset. For example, pairCMode(1) | scalarDMode(1) is 0x02000000 | 0x08000000 and reads
// three words: two for the pair, then one for the scalar.
constexpr std::uint32_t pairBMode(std::uint32_t m) { return m << 23; }
constexpr std::uint32_t pairCMode(std::uint32_t m) { return m << 25; }
constexpr std::uint32_t scalarDMode(std::uint32_t m) { return m << 27; }

// An operation-tree node (kind 8 or 9) whose root is at rootOffset, with an
// input list; translated as node `index` of its graph.
Translated translateTree(Translation& translation, std::uint32_t rootOffset,
                         std::vector<std::uint32_t> inputList = {}, std::uint32_t kind = 8,
                         std::uint32_t index = 20)
{
    ByteWriter body;
    // The input count starts at bit 10 of the first word, so eight inputs give 8 << 10 = 0x2000.
    // The root offset comes second and the input entries must follow it directly.
    body.u32(static_cast<std::uint32_t>(inputList.size()) << 10).u32(rootOffset);
    for (std::uint32_t entry : inputList) {
        body.u32(entry);
    }
    return translation.translate(NodeHeader{kind}.word(), body.data(), index);
}

// The node refers to its root block at byte 8; the result is null when the root operation produced
// no block.
ImageBlock* rootOf(const Translated& node) { return node.referenced(8); }

// Finds a child by its fix-up, because the word in the block stays zero whether or not a child
// exists. Null therefore means that no block reference was recorded at that offset, which is how
// the tests tell a dropped child from a translated one.
ImageBlock* childAt(const ImageBlock& block, std::uint64_t offset)
{
    for (const ImageFixup& fixup : block.fixups) {
        if (fixup.offset == offset && fixup.kind == kFixupBlockOffset) {
            return targetBlock(fixup.target);
        }
    }
    return nullptr;
}

// The load sees only a pointer, so the caller must know that four bytes remain at offset.
std::uint32_t wordAt(const Bytes& bytes, std::size_t offset) { return ByteSpan::loadU32(bytes.data() + offset); }

// ---------------------------------------------------------------------------
// Extent of a turned rectangle

TEST(RotatedExtent, OfATwoByOneRectangle)
{
    // The expected extent is the bounding box of the turned rectangle: x = |w cos| + |h sin| and y
    // = |w sin| + |h cos|, with the turn counted in full circles. For 2 by 1 at 0.125 both come to
    // (2 + 1) * 0.70711 = 2.12132. A size of -2 counts as 2, and -0.75 lands on the same place as
    // 0.25.
    struct Case {
        const char* name;
        std::uint32_t word;
        std::vector<std::uint32_t> params;
        // A function in either the size or the turn gives 0, 0, even when the other part is
        // constant.
        float x;
        float y;
    } cases[] = {
        {"Defaults", 0, {}, 1.0f, 1.0f},
        {"NoTurn", pairCMode(1) | scalarDMode(1), {floatWord(2), floatWord(1), floatWord(0)}, 2.0f, 1.0f},
        {"QuarterTurn", pairCMode(1) | scalarDMode(1), {floatWord(2), floatWord(1), floatWord(0.25f)}, 1.0f, 2.0f},
        {"HalfTurn", pairCMode(1) | scalarDMode(1), {floatWord(2), floatWord(1), floatWord(0.5f)}, 2.0f, 1.0f},
        {"NegativeQuarterTurn", pairCMode(1) | scalarDMode(1), {floatWord(-2), floatWord(1), floatWord(-0.75f)},
         1.0f, 2.0f},
        {"EighthTurn", pairCMode(1) | scalarDMode(1), {floatWord(2), floatWord(1), floatWord(0.125f)}, 2.12132f,
         2.12132f},
        {"SizeWithoutTurnData", pairCMode(1), {floatWord(3), floatWord(4)}, 3.0f, 4.0f},
        {"FunctionSize", pairCMode(2) | scalarDMode(1), {8, floatWord(0.25f)}, 0.0f, 0.0f},
        {"FunctionTurn", pairCMode(1) | scalarDMode(2), {floatWord(2), floatWord(1), 8}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteWriter params;
        for (std::uint32_t word : c.params) {
            params.u32(word);
        }
        const ByteSpan reader(params.data().data(), params.size());
        const OperationTree::Extent extent = OperationTree::rotatedExtent(c.word, reader);
        // Sine and cosine of a quarter or half turn are not exact in float, so the comparison
        // needs a tolerance.
        EXPECT_NEAR(extent.x, c.x, 1e-4f);
        EXPECT_NEAR(extent.y, c.y, 1e-4f);
    }
}

// ---------------------------------------------------------------------------
// Selectors and repeaters

TEST(OperationTree, SharedChildIsTranslatedOnceAndReferencedTwice)
{
    Translation translation(kJit);
    const std::uint32_t leaf = translation.data.add(le32({Word::leaf(1, 3, 0)}));
    // The same offset is used twice, which must lead to one block with two references.
    const std::uint32_t root = translation.data.add(le32({Word::selector2(false, true), leaf, leaf}));
    const Translated node = translateTree(translation, root);
    ImageBlock* rootBlock = rootOf(node);
    ASSERT_NE(rootBlock, nullptr);
    // Sixteen bytes: four header bytes, then three words that read zero although two of them are
    // child references.
    EXPECT_EQ(blockBytes(*rootBlock), concat({{0x20, 0, 0, 0}, le32({0, 0, 0})}));
    ImageBlock* first = childAt(*rootBlock, 4);
    ASSERT_NE(first, nullptr);
    // Comparing block pointers, not contents, proves sharing; two equal copies would fail here.
    EXPECT_EQ(childAt(*rootBlock, 8), first);
    EXPECT_EQ(blockBytes(*first), concat({{0, 0, 0x09, 3}, le32({0, 0})}));
    // The selector is a constant function of 1.0 for output type 10.
    const auto compiled = translation.recording.callsOf(CodeGenCall::CompileGraph);
    ASSERT_EQ(compiled.size(), 1u);
    EXPECT_EQ(compiled[0].args, (std::vector<std::uint32_t>{floatWord(1.0f), 10, 0}));
}

struct RepeaterCase {
    const char* name;
    std::uint32_t word;
    std::uint8_t flags;
    // Holds the count when it fits inline, and zero when the count moves to a function.
    std::uint8_t byte3;
    // Header, the word at 4 and the child reference make 12 bytes; a count function adds one more
    // word for 16.
    std::uint64_t size;
    // The constant of the count function, or -1 for none.
    float countConstant;
};

// A count goes inline only if it fits in a byte and the relative-seed bit is set. So 200 is stored
// as byte 3, 300 becomes a constant function of 300.0, and 200 with the bit cleared also becomes a
// function although it would fit.
const RepeaterCase repeaterCases[] = {
    {"InlineCount", Word::repeater(200, false, false), 0x60, 200, 12, -1.0f},
    {"CountAbove255", Word::repeater(300, false, false), 0x70, 0, 16, 300.0f},
    {"SeedPending", Word::repeater(200, false, false) & ~Word::kRelativeSeed, 0x70, 0, 16, 200.0f},
};

class Repeaters : public ::testing::TestWithParam<RepeaterCase> {};

TEST_P(Repeaters, InlineCountOrCountFunction)
{
    const RepeaterCase& c = GetParam();
    Translation translation(kJit);
    const std::uint32_t leaf = translation.data.add(le32({Word::leaf(1, 1, 0)}));
    const std::uint32_t root = translation.data.add(le32({c.word, leaf}));
    const Translated node = translateTree(translation, root);
    ImageBlock* rootBlock = rootOf(node);
    ASSERT_NE(rootBlock, nullptr);
    const Bytes bytes = blockBytes(*rootBlock);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes[0], c.flags);
    EXPECT_EQ(bytes[3], c.byte3);
    EXPECT_EQ(wordAt(bytes, 4), 0u);
    // A repeater's child sits at byte 8, after the word at 4; the depth test below follows its
    // chain through this same offset.
    EXPECT_NE(childAt(*rootBlock, 8), nullptr);
    const auto compiled = translation.recording.callsOf(CodeGenCall::CompileGraph);
    // An inline count must cause no compile call at all, so the negative marker selects the empty
    // check.
    if (c.countConstant < 0) {
        EXPECT_TRUE(compiled.empty());
    } else {
        ASSERT_EQ(compiled.size(), 1u);
        EXPECT_EQ(compiled[0].args, (std::vector<std::uint32_t>{floatWord(c.countConstant), 9, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, Repeaters, ::testing::ValuesIn(repeaterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OperationTree, NWaySelectorChildren)
{
    // The block has a 4-byte header, a function reference and 4 bytes per child: three children
    // give 8 + 12 = 20. The child count lives in byte 3, so 300 is cut to 255 and the size to 8 +
    // 1020 = 1028.
    struct Case {
        const char* name;
        std::uint32_t count;
        std::uint64_t size;
        std::uint8_t byte3;
    } cases[] = {
        {"NoChildren", 0, 8, 0},
        {"ThreeChildren", 3, 20, 3},
        {"CountAbove255KeepsTheFirst255", 300, 8 + 4 * 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Translation translation(kBytecode);
        const std::uint32_t leaf = translation.data.add(le32({Word::leaf(1, 2, 0)}));
        ByteWriter record;
        // The record states the full count and carries that many offsets, so the cut to 255
        // happens in translation and not in the input.
        record.u32(Word::selectorN(c.count, false, false));
        for (std::uint32_t i = 0; i < c.count; ++i) {
            record.u32(leaf);
        }
        const std::uint32_t root = translation.data.add(record.data());
        const Translated node = translateTree(translation, root);
        ImageBlock* rootBlock = rootOf(node);
        ASSERT_NE(rootBlock, nullptr);
        const Bytes bytes = blockBytes(*rootBlock);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes[0], 0x40);
        EXPECT_EQ(bytes[3], c.byte3);
        // The selector's function block, then the children.
        EXPECT_NE(childAt(*rootBlock, 4), nullptr);
        // Every kept child slot must have a reference; with no children the size is 8 and the loop
        // does not run.
        for (std::uint64_t offset = 8; offset < c.size; offset += 4) {
            EXPECT_NE(childAt(*rootBlock, offset), nullptr);
        }
    }
}

TEST(OperationTree, OperationsWithoutBlockLeaveZero)
{
    Translation translation(kBytecode);
    // A word of 5 yields no block, so the selector keeps its slot for this child but leaves it
    // empty.
    const std::uint32_t op5 = translation.data.add(le32({5}));
    const std::uint32_t root = translation.data.add(le32({Word::selector2(false, false), op5, 0}));
    const Translated node = translateTree(translation, root);
    ImageBlock* rootBlock = rootOf(node);
    ASSERT_NE(rootBlock, nullptr);
    EXPECT_EQ(wordAt(blockBytes(*rootBlock), 4), 0u);
    EXPECT_EQ(childAt(*rootBlock, 4), nullptr);

    // The same rule at the root: the node itself is still written, with zero and no reference at
    // byte 8.
    Translation direct(kBytecode);
    const std::uint32_t only = direct.data.add(le32({7}));
    const Translated none = translateTree(direct, only);
    EXPECT_EQ(rootOf(none), nullptr);
    EXPECT_EQ(wordAt(none.bytes, 8), 0u);
}

// ---------------------------------------------------------------------------
// Input slots

TEST(OperationTree, FixedInputSlotsAreRenumberedCompactly)
{
    Translation translation(kBytecode);
    const std::uint32_t slot5 = translation.data.add(le32({Word::leaf(2, 5, 0)}));
    const std::uint32_t slot2 = translation.data.add(le32({Word::leaf(2, 2, 0)}));
    const std::uint32_t root = translation.data.add(le32({Word::selector2(false, false), slot5, slot2}));
    const Translated node = translateTree(translation, root, {1, 2, 3, 4, 5, 6, 7, 8});
    // The tree is node 20 of its graph, so the last 21 emitter nodes belong to it and first is the
    // emitter index of graph node 0. This must change together with translateTree's default index.
    const std::uint32_t first = static_cast<std::uint32_t>(translation.emitter.nodes.size() - 21);

    ImageBlock* rootBlock = rootOf(node);
    ASSERT_NE(rootBlock, nullptr);
    const ImageBlock* leaf5 = childAt(*rootBlock, 4);
    const ImageBlock* leaf2 = childAt(*rootBlock, 8);
    ASSERT_NE(leaf5, nullptr);
    ASSERT_NE(leaf2, nullptr);
    // Byte 3 holds the compact number; the slot fix-ups are resolved.
    EXPECT_EQ(blockBytes(*leaf5), concat({{0, 0, 0x0A, 0}, le32({0, 0})}));
    EXPECT_EQ(blockBytes(*leaf2), concat({{0, 0, 0x0A, 1}, le32({0, 0})}));
    EXPECT_TRUE(leaf5->fixups.empty());
    EXPECT_TRUE(leaf2->fixups.empty());
    // Compact numbers follow the order of first use in the tree, not slot order: slot 5 is met
    // first and becomes 0, slot 2 becomes 1.
    EXPECT_EQ(translation.emitter.scratch.compactSlots, (LinkerVector<std::uint32_t>{5, 2}));
    // Compact-slot count 2, then after the root reference a link per
    // compact slot to its input-list entry.
    EXPECT_EQ(node.bytes[6], 2u);
    std::vector<std::uint64_t> linked;
    for (const ImageFixup& fixup : node.fixups) {
        if (fixup.kind == kFixupNodeIndex) {
            linked.push_back(fixup.target);
        }
    }
    // Slot 5 selects the sixth input entry, which is 6, and slot 2 the third, which is 3. The
    // links follow compact order, hence first + 6 before first + 3.
    EXPECT_EQ(linked, (std::vector<std::uint64_t>{first + 6, first + 3}));
    EXPECT_EQ(translation.nodeFlags & NodeTranslator::kNodeFlagCompactSlots, NodeTranslator::kNodeFlagCompactSlots);
}

TEST(OperationTree, DynamicSlotKeepsEveryInput)
{
    Translation translation(kBytecode);
    // X0-1 = 1 makes the slot dynamic; scalar F then carries the slot.
    ByteWriter params;
    params.u32(4);
    const std::uint32_t data = translation.data.add(params.data());
    // Bit 31 announces the extra word, here 1, that comes before the parameter data offset.
    const std::uint32_t leaf = translation.data.add(le32({Word::leaf(2, 1, 0) | 1u << 31, 1, data}));
    const Translated node = translateTree(translation, leaf, {1, 2, 3});
    ImageBlock* leafBlock = rootOf(node);
    ASSERT_NE(leafBlock, nullptr);
    const Bytes bytes = blockBytes(*leafBlock);
    EXPECT_EQ(bytes[3], 0u);
    EXPECT_EQ(bytes[2] & 0x04, 0x04); // scalar F is a function
    // The slot is known only when the function runs, so no input can be dropped and each keeps its
    // own number.
    EXPECT_EQ(translation.emitter.scratch.compactSlots, (LinkerVector<std::uint32_t>{0, 1, 2}));
}

// ---------------------------------------------------------------------------
// Leaf parameters

TEST(OperationTree, JitLeafWithConstantsGetsAParameterBlock)
{
    Translation translation(kJit);
    const std::uint32_t data = translation.data.add(
        le32({floatWord(0.1f), floatWord(0.2f), floatWord(0.3f), floatWord(0.4f)}));
    // As a kind 9 node, value mode 1 reads four words; the greyscale kind 8 leaf in the next test
    // reads just one.
    const std::uint32_t leaf = translation.data.add(le32({Word::leaf(1, 0, 0) | valueMode(1), data}));
    const Translated node = translateTree(translation, leaf, {}, 9);
    ImageBlock* leafBlock = rootOf(node);
    ASSERT_NE(leafBlock, nullptr);
    EXPECT_EQ(blockBytes(*leafBlock), concat({{0x04, 0, 0x09, 0}, le32({0, 0})}));
    ImageBlock* parameters = childAt(*leafBlock, 4);
    ASSERT_NE(parameters, nullptr);
    const std::uint32_t one = floatWord(1.0f);
    // The kJit block has a fixed layout of 16 words. Only the value was given, so the other
    // positions hold defaults such as 1, 1 and 0, 0.
    EXPECT_EQ(blockBytes(*parameters),
              le32({floatWord(0.1f), floatWord(0.2f), floatWord(0.3f), floatWord(0.4f), one, one, 0, 0, one, one, 0,
                    0, 0, 0, 0, 0}));
    // Constants alone must not start any code generation.
    EXPECT_TRUE(translation.recording.calls.empty());
}

TEST(OperationTree, JitLeafWithAFunctionBecomesAProgram)
{
    Translation translation(kJit);
    const std::uint32_t f = constantFunction(translation.data, 0.75f);
    const std::uint32_t data = translation.data.add(le32({floatWord(0.5f), f}));
    const std::uint32_t leaf =
        translation.data.add(le32({Word::leaf(1, 0, 0) | valueMode(1) | pairBMode(2), data}));
    const Translated node = translateTree(translation, leaf);
    ImageBlock* leafBlock = rootOf(node);
    ASSERT_NE(leafBlock, nullptr);
    const Bytes bytes = blockBytes(*leafBlock);
    // Flag 0x08 marks a leaf with a program, where the constant leaf above had 0x04 for a
    // parameter block.
    EXPECT_EQ(bytes[0], 0x08);
    // The word at 4 now holds the program's position, a multiple of 16, directly in the bytes.
    // That is why there is no block fix-up at the same offset.
    EXPECT_EQ(wordAt(bytes, 4) % 16, 0u);
    EXPECT_EQ(childAt(*leafBlock, 4), nullptr);
    const auto compiled = translation.recording.callsOf(CodeGenCall::CompileGraph);
    ASSERT_EQ(compiled.size(), 1u);
    EXPECT_EQ(compiled[0].args, (std::vector<std::uint32_t>{floatWord(0.75f), 4, 6}));
    // Greyscale: slots 0-2 are 1.0 and the value goes to slot 3.
    const auto vectors = translation.recording.callsOf(CodeGenCall::SetVectorOutput);
    ASSERT_GE(vectors.size(), 3u);
    EXPECT_EQ(vectors[2].args, (std::vector<std::uint32_t>{1, 3, floatWord(0.5f)}));
}

TEST(OperationTree, BytecodeLeafParameterBlockStartsWithTheExtent)
{
    Translation translation(kBytecode);
    const std::uint32_t data = translation.data.add(le32({floatWord(2.0f), floatWord(1.0f), floatWord(0.25f)}));
    const std::uint32_t leaf =
        translation.data.add(le32({Word::leaf(1, 0, 0) | pairCMode(1) | scalarDMode(1), data}));
    const Translated node = translateTree(translation, leaf);
    ImageBlock* leafBlock = rootOf(node);
    ASSERT_NE(leafBlock, nullptr);
    EXPECT_EQ(blockBytes(*leafBlock), concat({{0x10, 0x14, 0x09, 0}, le32({0, 0})}));
    ImageBlock* parameters = childAt(*leafBlock, 4);
    ASSERT_NE(parameters, nullptr);
    // The extent comes first, then the parameters as given. A 2 by 1 size turned by 0.25 covers 1
    // by 2, so the block reads 1, 2, then 2, 1, then 0.25. Unlike the kJit block, parameters that
    // are not set take no room.
    EXPECT_EQ(blockBytes(*parameters),
              le32({floatWord(1.0f), floatWord(2.0f), floatWord(2.0f), floatWord(1.0f), floatWord(0.25f)}));
}

// ---------------------------------------------------------------------------
// Hostile trees

TEST(OperationTree, CyclesAreRefused)
{
    Translation translation(kBytecode);
    // root: selector whose first child is itself and whose second child is
    // a repeater that refers back to the root.
    const std::uint32_t root = translation.data.nextOffset();
    // The selector record is three words, so the repeater starts 12 bytes after it. Both offsets
    // are needed before either record is written, and the two add calls must stay adjacent and in
    // this order.
    const std::uint32_t repeater = root + 12;
    translation.data.add(le32({Word::selector2(false, false), root, repeater}));
    translation.data.add(le32({Word::repeater(2, false, true), root, root}));
    const Translated node = translateTree(translation, root);
    ImageBlock* rootBlock = rootOf(node);
    ASSERT_NE(rootBlock, nullptr);
    // A reference to a record still being translated is dropped, while the block holding it
    // survives. A shared child differs because it is already finished when met again.
    EXPECT_EQ(childAt(*rootBlock, 4), nullptr);
    ImageBlock* second = childAt(*rootBlock, 8);
    ASSERT_NE(second, nullptr);
    // The repeater's two references lead back to the root one level further down, so the check
    // must cover all open ancestors and not just the direct parent.
    EXPECT_EQ(childAt(*second, 4), nullptr);
    EXPECT_EQ(childAt(*second, 8), nullptr);
}

TEST(OperationTree, DeepChainsStopAtTheDepthLimit)
{
    Translation translation(kBytecode);
    // Must stay larger than kMaxDepth, or the chain would run out by itself and the limit would
    // not be tested.
    constexpr std::uint32_t kChain = 5000;
    const std::uint32_t first = translation.data.nextOffset();
    for (std::uint32_t i = 0; i < kChain; ++i) {
        // Each record is two words, so record i points to the one 8 bytes further on. Any padding
        // between records would break the chain.
        translation.data.add(le32({Word::repeater(1, false, false), first + 8 * (i + 1)}));
    }
    const Translated node = translateTree(translation, first);
    std::uint32_t depth = 0;
    for (const ImageBlock* block = rootOf(node); block != nullptr; block = childAt(*block, 8)) {
        ++depth;
    }
    // An exact match shows that the blocks down to the limit are kept and only the rest is cut
    // off.
    EXPECT_EQ(depth, OperationTree::kMaxDepth);
}

TEST(OperationTree, OffsetsPastTheChunkReadAsZeros)
{
    Translation translation(kBytecode);
    // Four children claimed, two offsets given, both past the chunk: each
    // reads as the all-zero word, a leaf with an absolute seed.
    const std::uint32_t leaf = translation.data.add(le32({Word::leaf(1, 4, 1), 0x7FFFFFF0, 0xFFFFFFFF}));
    const Translated node = translateTree(translation, leaf);
    ImageBlock* leafBlock = rootOf(node);
    ASSERT_NE(leafBlock, nullptr);
    // Room is made for all four claimed children: 8 + 4 * 4 = 24 bytes.
    ASSERT_EQ(blockBytes(*leafBlock).size(), 24u);
    for (std::uint64_t offset : {8u, 12u}) {
        const ImageBlock* child = childAt(*leafBlock, offset);
        ASSERT_NE(child, nullptr);
        const Bytes bytes = blockBytes(*child);
        // Byte 2 is 0x08 plus the leaf's type, so type 0 gives 0x08 where the type 1 leaves above
        // gave 0x09. The 2 in byte 1 comes with the absolute seed.
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0, 2, 0x08, 0}));
        EXPECT_NE(childAt(*child, 4), nullptr);
    }
    // No offsets were written for the last two children, so their slots stay empty instead of
    // turning into zero leaves.
    EXPECT_EQ(childAt(*leafBlock, 16), nullptr);
    EXPECT_EQ(childAt(*leafBlock, 20), nullptr);
}

} // namespace
