/*
 * Checks the bytecode that FunctionBytecodeGenerator makes from function graphs, in two ways.
 * Where the layout is the contract, tests compare exact words and fix-ups; elsewhere the program
 * runs in the test interpreter and its stack is compared. BytecodeHarness joins the steps: a
 * FunctionGraphWriter builds a graph, compile() places, decodes and translates it into an image
 * block, and run() resolves slot fix-ups and interprets the words. The harness keeps the emitter
 * state, usage lists and node context, so inputs, sources and seed settings must be set before
 * compile().
 */
#include "linker/emit/node_context.h"
#include "linker/function/function_bytecode_format.h"
#include "linker/function/function_bytecode_generator.h"
#include "linker/image/block_allocator.h"
#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"
#include "tests/kit/bytecode_interpreter.h"
#include "tests/kit/function_graph_writer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace {

using TestKit::BytecodeEnvironment;
using TestKit::BytecodeResult;
using TestKit::FunctionGraphWriter;
using TestKit::floatBits;
using Op = FunctionNodeOp;
using Type = FunctionValueType;
using B = BytecodeOp;
constexpr std::uint16_t none = FunctionGraphWriter::none;

// Unpatched operands default to 0, which is also what a Load or Store of a local holds until its
// fix-up is resolved, so expected lists can leave them out.
std::uint32_t w(BytecodeOp op, std::uint16_t operand = 0) { return bytecodeWord(op, operand); }

// A program as it stands in the image, before slots are known: the words hold component offsets as
// operands, and the fix-ups say which slot has to be added to which of them.
struct Compiled {
    std::vector<std::uint32_t> words;
    std::vector<ImageFixup> fixups;
};

// One engine node being translated: the emitter state around it, an image to
// write its function block into, and the bytecode generator's context.
class BytecodeHarness {
public:
    // The current node is node `nodeIndex` of a graph starting at node 0;
    // earlier nodes are sources the sampling nodes can name.
    explicit BytecodeHarness(std::uint32_t nodeIndex = 3) : image_(storage_)
    {
        // Makes records for nodes 0 to nodeIndex, four by default, before the context for the last
        // of them is built on the emitter.
        emitter.nodes.resize(nodeIndex + 1);
        context = std::make_unique<NodeContext>(emitter, 0, nodeIndex);
    }

    // Source node i of the graph produces a colour (four-channel) image.
    void setColourSource(std::uint32_t i, bool colour)
    {
        // Replaces the whole header, so any other flag a test has put there is gone afterwards.
        emitter.nodes[i].header = colour ? NodeRecord::kColourFlag : 0u;
    }
    void setInputList(std::initializer_list<std::uint32_t> sources)
    {
        // The list is kept in a member because the span handed to the context points into it and
        // is read later, during compile(). The span's length is in bytes, four per entry, while
        // the second argument counts entries.
        inputList_.assign(sources);
        context->setInputList(ByteSpan(inputList_.data(), inputList_.size() * 4), static_cast<std::uint32_t>(inputList_.size()));
    }
    // A resolved input carries its value, which the generator folds into the program as constants.
    // An unresolved one is live: it is loaded from a slot and leaves an InputSlot fix-up. The
    // value list must fit in InputSlot::value and is left empty for live inputs.
    void addInput(std::uint32_t uid, bool resolved, std::initializer_list<std::uint32_t> value = {})
    {
        InputSlot& slot = emitter.inputs[uid];
        slot.uid = uid;
        slot.flags = resolved ? InputSlot::kResolvedAtLink : 0u;
        std::size_t i = 0;
        for (std::uint32_t word : value) {
            slot.value[i++] = word;
        }
    }

    // Chooses what comes before the main part: nothing, the seedConstant of the node context, or a
    // graph of its own. With function, compile() dereferences seedGraph, so it must be given.
    enum class Seed { none, constant, function };

    // Writes the seed part and the main part through one cursor into one block, seed first, so the
    // main part runs with the seed already set. The usage lists belong to the harness and are not
    // cleared here, so they grow with each compile() call on it.
    Compiled compile(const FunctionGraphWriter& main, Seed seed = Seed::none, const FunctionGraphWriter* seedGraph = nullptr)
    {
        ImageBlock* block = blocks_.allocate(4);
        ImageCursor cursor;
        cursor.open(*block, image_);
        UsageRecorder recorder{&usage, context.get()};
        FunctionBytecodeGenerator fresh(recorder);
        // Both the new and the reused generator go through reset(), which also hands a reused one
        // the recorder of this call; the recorder of an earlier call no longer exists.
        FunctionBytecodeGenerator& generator = reused != nullptr ? *reused : fresh;
        generator.reset(recorder);
        if (seed == Seed::constant) {
            generator.compileConstantSeed(cursor);
        } else if (seed == Seed::function) {
            compileGraph(generator, cursor, *seedGraph, true);
        }
        compileGraph(generator, cursor, main, false);
        // The cursor is closed before the block's size, data and fix-ups are read.
        cursor.close();
        Compiled out;
        // The block counts bytes and the program counts 32-bit words.
        out.words.resize(block->size / 4);
        std::memcpy(out.words.data(), block->dataAddress(), out.words.size() * 4);
        out.fixups = block->fixups;
        return out;
    }

    // Resolves the fix-ups against the slots of this environment, then interprets the program. A
    // fix-up that cannot be resolved ends the run with its message and without executing anything.
    BytecodeResult run(const Compiled& compiled, BytecodeEnvironment& environment)
    {
        // Fix-ups are patched in place, so a copy is used; the same Compiled can then be run again
        // in environments with other slots.
        std::vector<std::uint32_t> words = compiled.words;
        std::string error;
        if (!TestKit::resolveSlotFixups(words, compiled.fixups, environment, error)) {
            BytecodeResult failed;
            failed.error = error;
            return failed;
        }
        BytecodeResult result = TestKit::runBytecode(words, environment);
        if (!result.ok) {
            // The listing shows the patched words, with the slots the failed run really used.
            result.error += "\n" + TestKit::disassembleBytecode(words);
        }
        return result;
    }

    BytecodeResult compileAndRun(const FunctionGraphWriter& main, BytecodeEnvironment& environment)
    {
        return run(compile(main), environment);
    }

    EmitterState emitter;
    // Filled through the recorder that compile() creates: the live inputs read and the variable
    // reads and writes, in the order they were compiled.
    UsageLists usage;
    std::unique_ptr<NodeContext> context;
    // When set, compile() resets and uses this generator instead of a new one.
    FunctionBytecodeGenerator* reused = nullptr;

private:
    // Takes a graph along the route a stored one takes, from bytes through decode(), instead of
    // handing the generator a hand-made FunctionGraph. The seed flag changes the translation:
    // integer constants stay raw and no InitRandom is put in front.
    static void compileGraph(FunctionBytecodeGenerator& generator, ImageCursor& cursor, const FunctionGraphWriter& writer,
                             bool seed)
    {
        // Kept in a local until compile() has returned, so that whatever the decoded graph refers
        // to in these bytes still exists.
        TestKit::PlacedBytes placed = writer.place();
        ByteSpan span = placed.span();
        FunctionGraph graph;
        graph.decode(span);
        generator.compile(cursor, graph, seed);
    }

    // Must be declared before image_, which is constructed from it; members are initialised in the
    // order of declaration.
    AlignedBytes storage_;
    ImageBuffer image_;
    BlockAllocator blocks_;
    std::vector<std::uint32_t> inputList_;
};

std::string show(const Compiled& compiled) { return TestKit::disassembleBytecode(compiled.words); }

// Positions are byte offsets while the result counts words, as a 16-bit two's complement number.
// From 40 to 20 that is (20 - 44) / 4 = -6, or 0xFFFA.
TEST(FunctionBytecodeFormat, BranchOffsetsCountWordsFromTheWordAfterTheBranch)
{
    struct Case {
        std::uint64_t branch;
        std::uint64_t target;
        std::uint16_t offset;
    };
    const Case cases[] = {
        {8, 12, 0},           // to the word directly after
        {8, 20, 2},           // over two words
        {40, 20, 0xFFFA},     // back to five words before the branch: -6
        {0, 0, 0xFFFF},       // to itself: -1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytecodeBranchOffset(c.branch, c.target), c.offset) << c.branch << " -> " << c.target;
    }
    // The operand fills the upper half of the word and the operation code the lower: LoopBack is
    // 48, or 0x30.
    EXPECT_EQ(bytecodeWord(B::LoopBack, 0xFFFA), 0xFFFA0030u);
    // 44 | 1 is 45, the code of SampleRgba, or 0x2D; with the sampling mode bit, 0x100, the lower
    // half becomes 0x012D, and texture 3 goes above it.
    EXPECT_EQ(bytecodeWord(static_cast<std::uint16_t>(44 | 1 | kBytecodeSamplingModeBit), 3), 0x0003012Du);
}

TEST(FunctionBytecodeFormat, OperationsCarryTheEngineCodes)
{
    // The engine decodes these numbers. The interpreter behind the other
    // tests shares the enum with the generator, so only this table pins them.
    const std::pair<BytecodeOp, std::uint16_t> codes[] = {
        {B::End, 0}, {B::PushImmediate, 1}, {B::Pop, 2}, {B::Dup, 3}, {B::Over, 4}, {B::Load, 5}, {B::Store, 6},
        {B::Add, 7}, {B::Sub, 8}, {B::Mul, 9}, {B::Div, 10}, {B::Neg, 11}, {B::Mod, 12}, {B::Min, 13}, {B::Max, 14},
        {B::Less, 15}, {B::Greater, 16}, {B::Equal, 17}, {B::NotEqual, 18}, {B::And, 19}, {B::Or, 20}, {B::Not, 21},
        {B::Jump, 22}, {B::JumpIf, 23}, {B::Random, 24}, {B::Abs, 25}, {B::Floor, 26}, {B::Ceil, 27}, {B::Cos, 28},
        {B::Sin, 29}, {B::Sqrt, 30}, {B::Tan, 31}, {B::Ln, 32}, {B::Exp, 33}, {B::Exp2, 34}, {B::Atan2, 35},
        {B::FromPolar, 36}, {B::InitRandom, 37}, {B::SetSeed, 38}, {B::AddSeed, 39}, {B::LoadInteger, 40},
        {B::LoadBool, 41}, {B::PushZero, 42}, {B::PushOne, 43}, {B::SampleMono, 44}, {B::SampleRgba, 45},
        {B::Log2, 46}, {B::LoopBegin, 47}, {B::LoopBack, 48}, {B::LoopEnd, 49}, {B::Pow, 50},
    };
    // A non-zero operand shows that the code stays in the lower half and the operand does not
    // spill into it.
    for (const auto& [op, code] : codes) {
        EXPECT_EQ(bytecodeWord(op, 0x1234), 0x12340000u | code) << code;
    }
}

// ---------------------------------------------------------------------------
// Words where the format is the contract

struct WordsCase {
    const char* name;
    // A function rather than a finished graph, so that a case can be built into a fresh writer
    // each time; the reuse test below builds each case twice.
    std::function<void(FunctionGraphWriter&)> build;
    BytecodeHarness::Seed seed;
    // The complete program including End, so a surplus word fails just as a missing one does.
    std::vector<std::uint32_t> words;
};

// Main parts compute in floats, so Int 3 is pushed as 0x40400000 and UInt 0x80000000 as
// 0x4F000000, which is 2 to the power 31. Floats 0 and 1 have one-word pushes, but bools use
// PushImmediate with 0 or all ones, whatever non-zero value the graph held. A malformed graph,
// such as a Neg that names itself as input, still gives a valid program that leaves a zero.
const WordsCase wordsCases[] = {
    {"MalformedProgramIsZero", [](FunctionGraphWriter& g) { g.op(Op::Neg, Type::Float, {0}); },
     BytecodeHarness::Seed::none, {w(B::PushZero), w(B::End)}},
    {"ConstantOne", [](FunctionGraphWriter& g) { g.floatConstant(1.0f); }, BytecodeHarness::Seed::none,
     {w(B::PushOne), w(B::End)}},
    {"ConstantHalf", [](FunctionGraphWriter& g) { g.floatConstant(0.5f); }, BytecodeHarness::Seed::none,
     {w(B::PushImmediate), 0x3F000000u, w(B::End)}},
    {"ConstantThreeQuarters", [](FunctionGraphWriter& g) { g.floatConstant(0.75f); }, BytecodeHarness::Seed::none,
     {w(B::PushImmediate), 0x3F400000u, w(B::End)}},
    {"BoolTrue", [](FunctionGraphWriter& g) { g.boolConstant(7); }, BytecodeHarness::Seed::none,
     {w(B::PushImmediate), 0xFFFFFFFFu, w(B::End)}},
    {"BoolFalse", [](FunctionGraphWriter& g) { g.boolConstant(0); }, BytecodeHarness::Seed::none,
     {w(B::PushImmediate), 0u, w(B::End)}},
    {"IntInMainPartIsFloat", [](FunctionGraphWriter& g) { g.intConstant(Type::Int, 3); }, BytecodeHarness::Seed::none,
     {w(B::PushImmediate), 0x40400000u, w(B::End)}},
    {"NegativeIntInMainPart", [](FunctionGraphWriter& g) { g.intConstant(Type::Int, -2); },
     BytecodeHarness::Seed::none, {w(B::PushImmediate), 0xC0000000u, w(B::End)}},
    {"UIntInMainPartIsUnsigned", [](FunctionGraphWriter& g) { g.constant(Type::UInt, {0x80000000u}); },
     BytecodeHarness::Seed::none, {w(B::PushImmediate), 0x4F000000u, w(B::End)}},
    {"ConstantSeedThenOne", [](FunctionGraphWriter& g) { g.floatConstant(1.0f); }, BytecodeHarness::Seed::constant,
     {w(B::PushImmediate), 1234u, w(B::AddSeed), w(B::PushOne), w(B::End)}},
    {"FunctionSeedIntIsRaw", [](FunctionGraphWriter& g) { g.floatConstant(0.0f); }, BytecodeHarness::Seed::function,
     {w(B::PushImmediate), 3u, w(B::AddSeed), w(B::PushZero), w(B::End)}},
    {"FloatVectorLeavesComponentsInOrder", [](FunctionGraphWriter& g) { g.vectorConstant({0.0f, 1.0f, 2.0f}); },
     BytecodeHarness::Seed::none, {w(B::PushZero), w(B::PushOne), w(B::PushImmediate), 0x40000000u, w(B::End)}},
    {"NodeInputLoadsSlotPlusComponent", [](FunctionGraphWriter& g) { g.nodeInput(Type::Float2, 5); },
     BytecodeHarness::Seed::none, {w(B::Load, 5), w(B::Load, 6), w(B::End)}},
    {"UnknownOperationIsZero", [](FunctionGraphWriter& g) { g.op(static_cast<Op>(60), Type::Float, {}); },
     BytecodeHarness::Seed::none, {w(B::PushZero), w(B::End)}},
    {"GreaterEqualIsLessNot",
     [](FunctionGraphWriter& g) {
         // There is no opcode for >=, so it is written as not less. The constant has two uses and
         // is pushed twice, since constants are not kept in locals.
         g.floatConstant(2.0f);
         g.op(Op::GreaterEqual, Type::Bool, {0, 0});
     },
     BytecodeHarness::Seed::none,
     {w(B::PushImmediate), 0x40000000u, w(B::PushImmediate), 0x40000000u, w(B::Less), w(B::Not), w(B::End)}},
    {"FromPolarResultLeavesBothComponents",
     [](FunctionGraphWriter& g) {
         // FromPolar takes two values off the stack and leaves two. As the result of the whole
         // function they stay where they are, so no Store or Load follows.
         g.floatConstant(2.0f);
         g.op(Op::FromPolar, Type::Float2, {0, 0});
     },
     BytecodeHarness::Seed::none,
     {w(B::PushImmediate), 0x40000000u, w(B::PushImmediate), 0x40000000u, w(B::FromPolar), w(B::End)}},
    {"DotWithoutFirstInputIsZero", [](FunctionGraphWriter& g) { g.op(Op::Dot, Type::Float, {none, none}); },
     BytecodeHarness::Seed::none, {w(B::PushZero), w(B::End)}},
    {"RandomMainPartStartsWithInitRandom",
     [](FunctionGraphWriter& g) {
         // InitRandom turns up because the graph draws a random number; the cases without Random
         // start straight with their values.
         g.floatConstant(0.5f);
         g.op(Op::Random, Type::Float, {0});
     },
     BytecodeHarness::Seed::none,
     {w(B::InitRandom), w(B::PushImmediate), 0x3F000000u, w(B::Random), w(B::End)}},
};

// Holds no state of its own: each test makes its harness in the body, so nothing carries over from
// one case to the next.
class BytecodeWords : public testing::TestWithParam<WordsCase> {};

TEST_P(BytecodeWords, AreExactly)
{
    const WordsCase& c = GetParam();
    BytecodeHarness harness;
    // Shows up as the immediate 1234 in ConstantSeedThenOne; the cases with other seed modes must
    // not contain it.
    harness.context->seedConstant = 1234;
    FunctionGraphWriter main;
    c.build(main);
    // Built for each case, but read by compile() just when the case asks for Seed::function. Its
    // Int 3 has to appear as the raw word 3, not as 3.0.
    FunctionGraphWriter seed;
    seed.intConstant(Type::Int, 3);
    const Compiled compiled = harness.compile(main, c.seed, &seed);
    EXPECT_EQ(compiled.words, c.words) << show(compiled);
    // These cases use neither live inputs nor locals. The slots in NodeInputLoadsSlotPlusComponent
    // are final operands, 5 and 6, and need no patching.
    EXPECT_TRUE(compiled.fixups.empty());
}

INSTANTIATE_TEST_SUITE_P(FunctionBytecodeGenerator, BytecodeWords, testing::ValuesIn(wordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FunctionBytecodeGenerator, OneGeneratorCompilesFunctionAfterFunctionAsNewOnesDo)
{
    // Every case in a row through one generator, forwards and then
    // backwards, so each follows larger and smaller graphs, other seed
    // modes, random draws and results that leave all their components.
    BytecodeHarness harness;
    harness.context->seedConstant = 1234;
    FunctionBytecodeGenerator generator;
    // A plain pointer that the harness does not own; the generator has to outlive each compile()
    // made through it.
    harness.reused = &generator;
    FunctionGraphWriter seed;
    seed.intConstant(Type::Int, 3);
    const std::size_t count = std::size(wordsCases);
    for (std::size_t k = 0; k < 2 * count; ++k) {
        // Mirrors the index in the second half. With 18 cases, k = 17 and k = 18 both give case
        // 17, and k = 35 gives case 0, so the last case also follows itself.
        const WordsCase& c = wordsCases[k < count ? k : 2 * count - 1 - k];
        SCOPED_TRACE(c.name);
        FunctionGraphWriter main;
        c.build(main);
        const Compiled compiled = harness.compile(main, c.seed, &seed);
        EXPECT_EQ(compiled.words, c.words) << show(compiled);
    }
}

// The seed part leaves one integer on the stack, and the mode decides what becomes of it: SetSeed
// replaces the seed the program starts with, AddSeed adds to it.
TEST(FunctionBytecodeGenerator, SeedEndsBySeedMode)
{
    for (const bool absolute : {false, true}) {
        BytecodeHarness harness;
        harness.context->seedAbsolute = absolute ? 1 : 0;
        harness.context->seedConstant = 7;
        FunctionGraphWriter main;
        main.floatConstant(1.0f);
        const B last = absolute ? B::SetSeed : B::AddSeed;
        EXPECT_EQ(harness.compile(main, BytecodeHarness::Seed::constant).words,
                  (std::vector<std::uint32_t>{w(B::PushImmediate), 7u, w(last), w(B::PushOne), w(B::End)}));

        // A seed function that uses Random gets no InitRandom; its integer
        // inputs are loaded raw.
        FunctionGraphWriter seed;
        seed.graphInput(Type::Int, 77);
        seed.op(Op::Random, Type::Int, {0});
        // Live, so that the value cannot be folded and a load has to be emitted.
        harness.addInput(77, false);
        const Compiled compiled = harness.compile(main, BytecodeHarness::Seed::function, &seed);
        ASSERT_GE(compiled.words.size(), 3u) << show(compiled);
        // A plain Load, where the main part would use LoadInteger and get a float.
        EXPECT_EQ(compiled.words[0], w(B::Load, 0)) << show(compiled);
        EXPECT_EQ(compiled.words[1], w(B::Random));
        EXPECT_EQ(compiled.words[2], w(last));
        ASSERT_EQ(compiled.fixups.size(), 1u);
        EXPECT_EQ(compiled.fixups[0].kind, BytecodeFixup::InputSlot);
        // The offset counts bytes from the start of the block. The operand is the upper half of
        // the first word, which lies at byte 2 in little-endian order.
        EXPECT_EQ(compiled.fixups[0].offset, 2u);
        EXPECT_EQ(compiled.fixups[0].target, 77u);
    }
}

// The swizzle costs no instruction: choosing component 2 of a Float3 input just sets the operand
// of the Load to 2. Resolving the fix-up adds the slot the input was given, 40, so the program
// reads slot 42.
TEST(FunctionBytecodeGenerator, LiveInputOperandIsComponentWithInputSlotFixup)
{
    BytecodeHarness harness;
    harness.addInput(0x55, false);
    FunctionGraphWriter main;
    main.graphInput(Type::Float3, 0x55);
    main.swizzle(Type::Float, 0, TestKit::swizzleSelector({2}));
    const Compiled compiled = harness.compile(main);
    EXPECT_EQ(compiled.words, (std::vector<std::uint32_t>{w(B::Load, 2), w(B::End)})) << show(compiled);
    ASSERT_EQ(compiled.fixups.size(), 1u);
    EXPECT_EQ(compiled.fixups[0].kind, BytecodeFixup::InputSlot);
    EXPECT_EQ(compiled.fixups[0].target, 0x55u);

    BytecodeEnvironment environment;
    environment.inputSlots[0x55] = 40;
    environment.slots[42] = floatBits(6.5f);
    // Patched here separately to look at the operand itself; run() below patches a copy of its own
    // from the same untouched program.
    std::vector<std::uint32_t> words = compiled.words;
    std::string error;
    ASSERT_TRUE(TestKit::resolveSlotFixups(words, compiled.fixups, environment, error)) << error;
    EXPECT_EQ(bytecodeOperand(words[0]), 42u);
    const BytecodeResult result = harness.run(compiled, environment);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value(0), 6.5f);
    // One read is recorded although the input has three components, of which one is loaded.
    EXPECT_EQ(harness.usage.inputUids, (LinkerVector<std::uint32_t>{0x55}));
}

// The if-false code is laid out first, because JumpIf is taken when the condition is true and
// falls through otherwise. The if-false code therefore needs a Jump at its end to get past the
// if-true code.
TEST(FunctionBytecodeGenerator, SelectLayoutAndBranchOffsets)
{
    BytecodeHarness harness;
    harness.addInput(9, false);
    FunctionGraphWriter main;
    main.graphInput(Type::Bool, 9);        // 0 condition
    main.floatConstant(0.5f);              // 1 if true: 2 words
    main.floatConstant(1.0f);              // 2 if false: 1 word
    main.op(Op::Select, Type::Float, {0, 1, 2});
    const Compiled compiled = harness.compile(main);
    // LoadBool, JumpIf +2 (over the if-false word and the Jump), PushOne,
    // Jump +2 (over the two if-true words), PushImmediate 0.5, End.
    EXPECT_EQ(compiled.words, (std::vector<std::uint32_t>{w(B::LoadBool), w(B::JumpIf, 2), w(B::PushOne), w(B::Jump, 2),
                                                           w(B::PushImmediate), 0x3F000000u, w(B::End)}))
        << show(compiled);
    ASSERT_EQ(compiled.fixups.size(), 1u) << "branch fix-ups are resolved, the input's stays";

    for (const bool condition : {true, false}) {
        BytecodeEnvironment environment;
        environment.inputSlots[9] = 20;
        // The slot holds the bool as a plain 1 or 0, and LoadBool turns it into what JumpIf tests.
        environment.slots[20] = condition ? 1u : 0u;
        const BytecodeResult result = harness.run(compiled, environment);
        ASSERT_TRUE(result.ok) << result.error;
        // Exactly one value may remain, which shows that the condition was consumed and that one
        // branch ran.
        ASSERT_EQ(result.stack.size(), 1u);
        EXPECT_EQ(result.value(0), condition ? 0.5f : 1.0f);
    }
}

// A value used inside both branches and outside is computed once, before the
// JumpIf, kept in a local and popped.
TEST(FunctionBytecodeGenerator, SelectHoistsValuesSharedWithTheBranches)
{
    BytecodeHarness harness;
    harness.addInput(9, false);
    harness.addInput(10, false);
    FunctionGraphWriter main;
    main.graphInput(Type::Bool, 9);               // 0
    main.graphInput(Type::Float, 10);             // 1
    main.op(Op::Sqrt, Type::Float, {1});          // 2 shared value
    main.floatConstant(3.0f);                     // 3
    main.op(Op::Mul, Type::Float, {2, 3});        // 4 if true: sqrt * 3
    main.op(Op::Neg, Type::Float, {2});           // 5 if false: -sqrt
    main.op(Op::Select, Type::Float, {0, 4, 5});  // 6
    main.op(Op::Add, Type::Float, {6, 2});        // 7 select + sqrt
    const Compiled compiled = harness.compile(main);

    std::size_t sqrtCount = 0;
    std::size_t firstSqrt = 0;
    std::size_t jumpIf = 0;
    for (std::size_t i = 0; i < compiled.words.size(); ++i) {
        if (compiled.words[i] == w(B::Sqrt)) {
            // Keeps the position of the first Sqrt while the counter goes on, so a second
            // computation would be counted without moving firstSqrt.
            firstSqrt = sqrtCount++ == 0 ? i : firstSqrt;
        }
        // Compares the operation alone, as the operand is a branch distance. The graph has one
        // Select, so there is one JumpIf to find.
        if (bytecodeOpcodeField(compiled.words[i]) == static_cast<std::uint16_t>(B::JumpIf)) {
            jumpIf = i;
        }
    }
    EXPECT_EQ(sqrtCount, 1u) << show(compiled);
    EXPECT_LT(firstSqrt, jumpIf) << show(compiled);
    // Store leaves its value on the stack, on top of the condition that was loaded before. The Pop
    // after it brings the condition back to the top for JumpIf.
    EXPECT_EQ(bytecodeOpcodeField(compiled.words[firstSqrt + 1]), static_cast<std::uint16_t>(B::Store));
    EXPECT_EQ(compiled.words[firstSqrt + 2], w(B::Pop)) << show(compiled);

    for (const bool condition : {true, false}) {
        BytecodeEnvironment environment;
        environment.inputSlots[9] = 20;
        environment.inputSlots[10] = 21;
        environment.slots[20] = condition ? 1u : 0u;
        environment.slots[21] = floatBits(16.0f);
        const BytecodeResult result = harness.run(compiled, environment);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.stack.size(), 1u);
        // The square root of 16 is 4, so the true branch gives 4 * 3 + 4 = 16 and the false branch
        // -4 + 4 = 0. The last 4 is loaded after the branches join, so the local must be valid on
        // both paths.
        EXPECT_EQ(result.value(0), condition ? 12.0f + 4.0f : -4.0f + 4.0f);
    }
}

// A value hoisted before an outer Select is not hoisted again by a Select
// nested in one of its branches: the inner one just loads it where used.
TEST(FunctionBytecodeGenerator, NestedSelectsHoistASharedValueOnce)
{
    BytecodeHarness harness;
    harness.addInput(9, false);
    harness.addInput(10, false);
    harness.addInput(11, false);
    FunctionGraphWriter main;
    main.graphInput(Type::Bool, 9);               // 0 outer condition
    main.graphInput(Type::Bool, 11);              // 1 inner condition
    main.graphInput(Type::Float, 10);             // 2
    main.op(Op::Sqrt, Type::Float, {2});          // 3 shared by every branch
    main.op(Op::Neg, Type::Float, {3});           // 4 inner if true
    main.op(Op::Abs, Type::Float, {3});           // 5 inner if false
    main.op(Op::Select, Type::Float, {1, 4, 5});  // 6 outer if true
    main.op(Op::Ceil, Type::Float, {3});          // 7 outer if false
    main.op(Op::Select, Type::Float, {0, 6, 7});  // 8
    const Compiled compiled = harness.compile(main);
    // Load and Store show operand 0 because their slots come from fix-ups. A branch distance
    // counts from the following word: the Jump at 8 is +7 and lands on 8 + 1 + 7 = 16, the same
    // End that the inner Jump at 13 reaches.
    const std::vector<std::uint32_t> expected = {
        w(B::LoadBool), w(B::Load), w(B::Sqrt), w(B::Store), w(B::Pop), // 0-4: the shared value, kept
        w(B::JumpIf, 3),                                                // 5: to 9
        w(B::Load), w(B::Ceil),                                         // 6-7: outer if false
        w(B::Jump, 7),                                                  // 8: to 16
        w(B::LoadBool),                                                 // 9: inner condition
        w(B::JumpIf, 3),                                                // 10: to 14
        w(B::Load), w(B::Abs),                                          // 11-12: inner if false
        w(B::Jump, 2),                                                  // 13: to 16
        w(B::Load), w(B::Neg),                                          // 14-15: inner if true
        w(B::End)};
    EXPECT_EQ(compiled.words, expected) << show(compiled);

    // Bit 0 is the outer condition and bit 1 the inner one, so the four numbers cover all
    // combinations, including an inner condition that is true but not reached.
    for (const int conditions : {0, 1, 2, 3}) {
        BytecodeEnvironment environment;
        environment.inputSlots[9] = 20;
        environment.inputSlots[10] = 21;
        environment.inputSlots[11] = 22;
        environment.slots[20] = conditions & 1;
        environment.slots[22] = (conditions >> 1) & 1;
        environment.slots[21] = floatBits(16.0f);
        const BytecodeResult result = harness.run(compiled, environment);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.stack.size(), 1u);
        // With the shared value 4, outer false gives Ceil 4, outer true gives Neg -4 or Abs 4. Two
        // paths end in 4, so it is the word list above that tells them apart.
        EXPECT_EQ(result.value(0), (conditions & 1) == 0 ? 4.0f : (conditions & 2) != 0 ? -4.0f : 4.0f);
    }
}

// The pre value is computed before the loop and popped, so it adds nothing to the result. The
// limit follows LoopBegin as a raw word of its own and not as an operand.
TEST(FunctionBytecodeGenerator, LoopLayoutAndBranchOffsets)
{
    BytecodeHarness harness;
    FunctionGraphWriter main;
    // This graph is compiled but not run: its condition is constant, and what matters here is the
    // layout and the two branch distances.
    main.floatConstant(0.5f);                         // 0 pre
    main.boolConstant(1);                             // 1 condition
    main.floatConstant(2.0f);                         // 2 value
    main.loop(Type::Float, 0, 1, 2, 9);               // 3
    const Compiled compiled = harness.compile(main);
    // 0 PushImmediate 0.5, Pop, LoopBegin 9, [5] PushImmediate true,
    // [7] JumpIf +3 -> LoopEnd, PushImmediate 2.0, [10] LoopBack -6 -> word 5,
    // [11] LoopEnd, End.
    const std::vector<std::uint32_t> expected = {
        w(B::PushImmediate), 0x3F000000u, w(B::Pop),    w(B::LoopBegin),       9u,
        w(B::PushImmediate), 0xFFFFFFFFu, w(B::JumpIf, 3), w(B::PushImmediate), 0x40000000u,
        w(B::LoopBack, static_cast<std::uint16_t>(-6)), w(B::LoopEnd), w(B::End)};
    EXPECT_EQ(compiled.words, expected) << show(compiled);
    EXPECT_TRUE(compiled.fixups.empty());
}

// A counter in variable space 3: pre sets it to 0, the loop ends when it
// reaches the bound and each pass adds 1. Two Loops share nothing.
TEST(FunctionBytecodeGenerator, LoopComputesWithVariables)
{
    struct Case {
        std::uint32_t limit;
        float expected;
    };
    // Limit 0 sets no bound, so the condition ends the loop once v4 reaches 5. Limit 3 stops it
    // after three passes, where v4 has gone 1, 2, 3. The loop's result is the value of its last
    // pass.
    for (const Case c : {Case{0, 5.0f}, Case{3, 3.0f}}) {
        BytecodeHarness harness;
        FunctionGraphWriter main;
        main.floatConstant(0.0f);                       // 0
        main.setVariable(3, Type::Float, 0, 4);         // 1 pre: v4 := 0
        // Used by both the condition and the value. It has to be read again in each pass; a value
        // kept from the first pass would hold the counter at 0 and the condition would stay false.
        main.getVariable(3, Type::Float, 4);            // 2
        main.floatConstant(5.0f);                       // 3
        main.op(Op::GreaterEqual, Type::Bool, {2, 3});  // 4 condition: v4 >= 5
        main.floatConstant(1.0f);                       // 5
        main.op(Op::Add, Type::Float, {2, 5});          // 6
        main.setVariable(3, Type::Float, 6, 4);         // 7 value: v4 := v4 + 1
        main.loop(Type::Float, 1, 4, 7, c.limit);       // 8
        const Compiled compiled = harness.compile(main);
        BytecodeEnvironment environment;
        const BytecodeResult result = harness.run(compiled, environment);
        ASSERT_TRUE(result.ok) << result.error;
        // One value has to remain however many passes ran, so the value of an earlier pass may not
        // pile up on the stack.
        ASSERT_EQ(result.stack.size(), 1u) << show(compiled);
        EXPECT_EQ(result.value(0), c.expected) << "limit " << c.limit << "\n" << show(compiled);
        // Locals are numbered above the variable's slot 4.
        for (const ImageFixup& fixup : compiled.fixups) {
            // The variable and the generator's locals share space 3, so their fix-ups have the
            // same kind and differ by target.
            EXPECT_EQ(fixup.kind, BytecodeFixup::Category3);
            EXPECT_GE(fixup.target, 4u);
        }
        // The counter stands one above the highest slot in use. Variable 4 alone would make it 5,
        // so a larger number shows that locals were added above it.
        EXPECT_GT(harness.emitter.slotCounters[3], 5u);
    }
}

// ---------------------------------------------------------------------------
// Computed values

struct ValueCase {
    const char* name;
    std::function<void(FunctionGraphWriter&)> build;
    // One entry per component, in the order they were pushed: value(0) is the first component. The
    // size is checked against the whole stack, so a value left behind fails the case.
    std::vector<float> expected;
};

const ValueCase valueCases[] = {
    {"AddVectors",
     [](FunctionGraphWriter& g) {
         g.vectorConstant({1.0f, 2.0f});
         g.vectorConstant({10.0f, 20.0f});
         g.op(Op::Add, Type::Float2, {0, 1});
     },
     {11.0f, 22.0f}},
    {"MulScalarByVector",
     [](FunctionGraphWriter& g) {
         // The scalar is spread over the vector from either side: 3 * (1, 2, 4) = (3, 6, 12), and
         // that times 3 gives (9, 18, 36).
         g.floatConstant(3.0f);
         g.vectorConstant({1.0f, 2.0f, 4.0f});
         g.op(Op::Mul, Type::Float3, {0, 1});
         g.op(Op::Mul, Type::Float3, {2, 0});
     },
     {9.0f, 18.0f, 36.0f}},
    {"IntegerDivRoundsDown",
     [](FunctionGraphWriter& g) {
         // -7 / 2 is -3.5 and must become -4. Integers are computed as floats here, and the
         // quotient is floored instead of cut towards zero as in C++.
         g.intConstant(Type::Int, -7);
         g.intConstant(Type::Int, 2);
         g.op(Op::Div, Type::Int, {0, 1});
     },
     {-4.0f}},
    {"ConvertToIntRoundsDown",
     [](FunctionGraphWriter& g) {
         // The negative component is the telling one: -0.5 has to go to -1, where truncation would
         // give 0.
         g.vectorConstant({2.5f, -0.5f});
         g.op(Op::Convert, Type::Int2, {0});
     },
     {2.0f, -1.0f}},
    {"SubModNegMinMax",
     [](FunctionGraphWriter& g) {
         g.floatConstant(7.0f);                    // 0
         g.floatConstant(3.0f);                    // 1
         g.op(Op::Sub, Type::Float, {0, 1});       // 2: 4
         g.op(Op::Mod, Type::Float, {0, 1});       // 3: 1
         g.op(Op::Neg, Type::Float, {2});          // 4: -4
         g.op(Op::Min, Type::Float, {4, 3});       // 5: -4
         g.op(Op::Max, Type::Float, {4, 3});       // 6: 1
         g.op(Op::MakeVector, Type::Float3, {5, 6, 2});
     },
     {-4.0f, 1.0f, 4.0f}},
    {"DotProduct",
     [](FunctionGraphWriter& g) {
         // 1 * 4 + 2 * 5 + 3 * 6 = 32: three products, but one value on the stack.
         g.vectorConstant({1.0f, 2.0f, 3.0f});
         g.vectorConstant({4.0f, 5.0f, 6.0f});
         g.op(Op::Dot, Type::Float, {0, 1});
     },
     {32.0f}},
    {"Lerp",
     [](FunctionGraphWriter& g) {
         // The scalar weight applies to both components: 0 + 0.25 * 4 = 1 and 10 + 0.25 * 10 =
         // 12.5.
         g.vectorConstant({0.0f, 10.0f});
         g.vectorConstant({4.0f, 20.0f});
         g.floatConstant(0.25f);
         g.op(Op::Lerp, Type::Float2, {0, 1, 2});
     },
     {1.0f, 12.5f}},
    {"MakeVectorFillsUncoveredPositionsWithZero",
     [](FunctionGraphWriter& g) {
         // The missing first input takes up no position, so the Float2 after it fills components 0
         // and 1, and the two left over are zero.
         g.vectorConstant({5.0f, 6.0f});
         g.op(Op::MakeVector15, Type::Float4, {none, 0});
     },
     {5.0f, 6.0f, 0.0f, 0.0f}},
    {"SwizzlePicksComponents",
     [](FunctionGraphWriter& g) {
         // Component 0 is picked twice and component 1 not at all, so the result cannot come from
         // merely reordering the stack.
         g.vectorConstant({1.0f, 2.0f, 3.0f});
         g.swizzle(Type::Float3, 0, TestKit::swizzleSelector({2, 0, 0}));
     },
     {3.0f, 1.0f, 1.0f}},
    {"ComparisonsAndLogic",
     [](FunctionGraphWriter& g) {
         // Or, And and Not are checked through the branch they choose: a true condition yields
         // node 1, which is 2, and a false one node 0, which is 1.
         g.floatConstant(1.0f);                            // 0
         g.floatConstant(2.0f);                            // 1
         g.op(Op::LessEqual, Type::Bool, {0, 1});          // 2 true
         g.op(Op::Greater, Type::Bool, {0, 1});            // 3 false
         g.op(Op::Or, Type::Bool, {2, 3});                 // 4 true
         g.op(Op::And, Type::Bool, {2, 3});                // 5 false
         g.op(Op::Not, Type::Bool, {5});                   // 6 true
         g.op(Op::Select, Type::Float, {4, 1, 0});         // 7: 2
         g.op(Op::Select, Type::Float, {3, 1, 0});         // 8: 1
         g.op(Op::Select, Type::Float, {6, 1, 0});         // 9: 2
         g.op(Op::MakeVector, Type::Float3, {7, 8, 9});
     },
     {2.0f, 1.0f, 2.0f}},
    {"FromPolarConsumedKeepsSecondComponentInLocal",
     [](FunctionGraphWriter& g) {
         // Radius 2 at angle 0 is (2, 0). FromPolar pushes both components at once, so swapping
         // them means that the one on top has to be put aside.
         g.floatConstant(2.0f);
         g.floatConstant(0.0f);
         g.op(Op::FromPolar, Type::Float2, {0, 1});
         g.swizzle(Type::Float2, 2, TestKit::swizzleSelector({1, 0}));
     },
     {0.0f, 2.0f}},
    {"SequenceEvaluatesEarlierInputsForEffects",
     [](FunctionGraphWriter& g) {
         // The result is the last input, which reads the variable that the first input set. If the
         // earlier input were skipped as unused, the read would not find 8. The missing input in
         // the middle is passed over.
         g.floatConstant(8.0f);                        // 0
         g.setVariable(2, Type::Float, 0, 1);          // 1: v1 := 8
         g.getVariable(2, Type::Float, 1);             // 2
         g.op(Op::Sequence, Type::Float, {1, none, 2});
     },
     {8.0f}},
    {"InertNodeReadsZero",
     [](FunctionGraphWriter& g) {
         // The inert node has an input, but its value must not come through: 8 + 0 = 8, not 16.
         g.floatConstant(8.0f);
         g.op(Op::Inert10, Type::Float, {0});
         g.op(Op::Add, Type::Float, {0, 1});
     },
     {8.0f}},
};

class BytecodeValues : public testing::TestWithParam<ValueCase> {};

TEST_P(BytecodeValues, Compute)
{
    const ValueCase& c = GetParam();
    BytecodeHarness harness;
    FunctionGraphWriter main;
    c.build(main);
    const Compiled compiled = harness.compile(main);
    BytecodeEnvironment environment;
    const BytecodeResult result = harness.run(compiled, environment);
    ASSERT_TRUE(result.ok) << result.error;
    // Asserts before the loop, which reads one stack entry for each expected component.
    ASSERT_EQ(result.stack.size(), c.expected.size()) << show(compiled);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        // Allows a small error because the components are computed in floating point; layout tests
        // compare exact values instead.
        EXPECT_NEAR(result.value(i), c.expected[i], 1e-5f) << "component " << i << "\n" << show(compiled);
    }
}

INSTANTIATE_TEST_SUITE_P(FunctionBytecodeGenerator, BytecodeValues, testing::ValuesIn(valueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A value with two users is stored in a local at its first computation and
// loaded at the second; a constant used twice is pushed twice.
TEST(FunctionBytecodeGenerator, SharedValueIsComputedOnce)
{
    BytecodeHarness harness;
    FunctionGraphWriter main;
    main.floatConstant(9.0f);                   // 0
    main.op(Op::Sqrt, Type::Float, {0});        // 1
    main.op(Op::Mul, Type::Float, {1, 1});      // 2
    main.op(Op::Add, Type::Float, {2, 0});      // 3
    const Compiled compiled = harness.compile(main);
    const std::uint32_t immediate = w(B::PushImmediate);
    // Store leaves the value on the stack, so it serves as the first operand of Mul and just the
    // second needs a Load. The constant 9, 0x41100000, is pushed again for the Add, which costs no
    // local. The result is 3 * 3 + 9 = 18.
    const std::vector<std::uint32_t> expected = {immediate, 0x41100000u, w(B::Sqrt), w(B::Store), w(B::Load),
                                                 w(B::Mul), immediate, 0x41100000u, w(B::Add), w(B::End)};
    EXPECT_EQ(compiled.words, expected) << show(compiled);
    ASSERT_EQ(compiled.fixups.size(), 2u);
    // The Store and the Load have to name the same local, number 0 of space 3.
    for (const ImageFixup& fixup : compiled.fixups) {
        EXPECT_EQ(fixup.kind, BytecodeFixup::Category3);
        EXPECT_EQ(fixup.target, 0u);
    }
    BytecodeEnvironment environment;
    const BytecodeResult result = harness.run(compiled, environment);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value(0), 18.0f);
}

// The longest input chain a decoded graph may hold compiles without
// exhausting the stack of the thread links run on: the render thread, whose
// stack the framework sets to 16 MB. The suite runs under the address
// sanitizer, whose frames are the largest.
TEST(FunctionBytecodeGenerator, LongestAcceptedChainCompiles)
{
    constexpr SIZE_T kRenderThreadStack = 0x1000000;
    // Bundles what the thread reads and writes, since a thread routine gets a single pointer. The
    // graph is built on the test's thread, so just the compilation runs on the stack being
    // measured.
    struct Job {
        BytecodeHarness harness;
        FunctionGraphWriter main;
        Compiled compiled;
    } job;
    std::uint16_t last = job.main.floatConstant(2.0f);
    // Starts at 1 because the constant is the first link: the chain has kMaxInputChain nodes, of
    // which all but one are Neg.
    for (std::uint32_t i = 1; i < FunctionGraph::kMaxInputChain; ++i) {
        last = job.main.op(Op::Neg, Type::Float, {last});
    }
    // Captures nothing, as a lambda must to convert to a plain function pointer; the job comes in
    // through the parameter.
    const LPTHREAD_START_ROUTINE compile = [](LPVOID parameter) -> DWORD {
        auto& job = *static_cast<Job*>(parameter);
        job.compiled = job.harness.compile(job.main);
        return 0;
    };
    // With creation flags 0 the size is the stack committed at the start, and Windows raises the
    // reservation to hold it, so the thread really has 16 MB whatever the test executable's
    // default is.
    HANDLE thread = CreateThread(nullptr, kRenderThreadStack, compile, &job, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The thread has to finish before job.compiled is read. The limit of two minutes turns a
    // hanging compilation into a failure.
    ASSERT_EQ(WaitForSingleObject(thread, 120000), WAIT_OBJECT_0);
    CloseHandle(thread);
    const Compiled& compiled = job.compiled;
    // The constant takes two words, the Negs kMaxInputChain - 1 and End one, which adds up to
    // kMaxInputChain + 2.
    ASSERT_EQ(compiled.words.size(), FunctionGraph::kMaxInputChain + 2u) << "PushImmediate 2.0, the Negs, End";
    EXPECT_EQ(compiled.words[0], w(B::PushImmediate));
    EXPECT_EQ(compiled.words[2], w(B::Neg));
    EXPECT_EQ(compiled.words.back(), w(B::End));
}

TEST(FunctionBytecodeGenerator, GraphInputsLiveAndFolded)
{
    BytecodeHarness harness;
    harness.addInput(NodeContext::kBuiltinInputUid, false);
    // Resolved at link time, so its two values become immediates. It has no entry in inputSlots
    // below and must not appear among the recorded inputs.
    harness.addInput(0x20, true, {floatBits(4.0f), floatBits(5.0f)});
    harness.addInput(0x30, false);
    harness.addInput(0x41, false);
    // The graph asks for 0x40, which the harness does not register; without the rename the
    // condition would not reach slot 18. The context keeps a pointer to this map, so it has to
    // live until compile() is done.
    InputRenameMap renames = {{0x40, 0x41}};
    harness.context->inputRenames = &renames;

    FunctionGraphWriter main;
    main.nodeInput(Type::Float, 0);          // 0 built-in input
    main.graphInput(Type::Float2, 0x20);     // 1 folded
    main.graphInput(Type::Int, 0x30);        // 2 LoadInteger
    main.graphInput(Type::Bool, 0x40);       // 3 renamed to 0x41, LoadBool
    main.op(Op::Select, Type::Float, {3, 2, 0});                 // 4
    main.op(Op::MakeVector, Type::Float4, {4, 1, 0});            // 5
    const Compiled compiled = harness.compile(main);

    BytecodeEnvironment environment;
    environment.inputSlots = {{NodeContext::kBuiltinInputUid, 16}, {0x30, 17}, {0x41, 18}};
    environment.slots[16] = floatBits(0.25f);
    // Stored as a raw integer, which LoadInteger must convert: a plain Load would take the bits of
    // -6 for a float.
    environment.slots[17] = static_cast<std::uint32_t>(-6);
    environment.slots[18] = 1;
    const BytecodeResult result = harness.run(compiled, environment);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.stack.size(), 4u) << show(compiled);
    // The condition in slot 18 is true, so component 0 is the integer input. The folded pair and
    // the built-in input follow it.
    EXPECT_EQ(result.value(0), -6.0f);
    EXPECT_EQ(result.value(1), 4.0f);
    EXPECT_EQ(result.value(2), 5.0f);
    EXPECT_EQ(result.value(3), 0.25f);
    // Live inputs are recorded in read order without consecutive repeats: the
    // condition, the if-false and if-true values, then component 3.
    const std::uint32_t builtin = NodeContext::kBuiltinInputUid;
    // The if-false value is compiled before the if-true value, which puts the built-in input ahead
    // of 0x30. It is listed a second time because 0x30 stands between its two reads.
    EXPECT_EQ(harness.usage.inputUids, (LinkerVector<std::uint32_t>{0x41, builtin, 0x30, builtin}));
}

// A variable-space-1 read is taken once per node: the second use loads the
// snapshot even after a setter wrote the variable in between, and another
// getter node reads the variable again.
TEST(FunctionBytecodeGenerator, VariableReadsAreSnapshots)
{
    BytecodeHarness harness;
    // Shifts the node's variables: variable 2 lies in slot 2 + 10 = 12 of space 1.
    harness.emitter.slotBase = 10;
    FunctionGraphWriter main;
    main.getVariable(1, Type::Float, 2);          // 0 first read
    main.floatConstant(100.0f);                   // 1
    main.setVariable(1, Type::Float, 1, 2);       // 2 v2 := 100
    main.getVariable(1, Type::Float, 2);          // 3 second getter
    // The Sequence yields its last input, which is node 0 again. It must still be the 7 read
    // before the set, although the variable holds 100 by then.
    main.op(Op::Sequence, Type::Float, {0, 2, 0});            // 4: uses node 0 twice around the set
    main.op(Op::MakeVector, Type::Float2, {4, 3});            // 5
    const Compiled compiled = harness.compile(main);

    BytecodeEnvironment environment;
    // Places the starting value where the resolved fix-up will look: the base of space 1 plus slot
    // 12.
    environment.slots[environment.categoryBase[1] + 12] = floatBits(7.0f);
    const BytecodeResult result = harness.run(compiled, environment);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.stack.size(), 2u) << show(compiled);
    EXPECT_EQ(result.value(0), 7.0f) << show(compiled);
    EXPECT_EQ(result.value(1), 100.0f) << show(compiled);
    // GET, SET, GET in compile order, slot = variable + slot base.
    ASSERT_EQ(harness.usage.variableOps.size(), 3u);
    EXPECT_EQ(harness.usage.variableOps[0].set, 0);
    EXPECT_EQ(harness.usage.variableOps[1].set, 1);
    EXPECT_EQ(harness.usage.variableOps[2].set, 0);
    // The record keeps the bare variable number, 2, while the fix-ups below carry the slot with
    // the base added, 12.
    EXPECT_EQ(harness.usage.variableOps[0].index, 2u);
    // One above the highest slot used, 12 + 1.
    EXPECT_EQ(harness.emitter.slotCounters[1], 13u);
    for (const ImageFixup& fixup : compiled.fixups) {
        // Snapshots are kept in locals, whose fix-ups have another kind, so just the accesses to
        // the variable itself are checked here.
        if (fixup.kind == BytecodeFixup::Category1) {
            EXPECT_EQ(fixup.target, 12u);
        }
    }
}

// ---------------------------------------------------------------------------
// Sampling

struct SampleCase {
    const char* name;
    // Whether the source node produces four channels, which decides between SampleRgba and
    // SampleMono, independently of whether the graph asks for grey or colour.
    bool colourSource;
    Op op;
    Type type;
    bool consumed; // the sample feeds a MakeVector instead of being the result
    std::vector<float> expected;
};

// Texture texel at (0.75, 0.25) of a 2x2 image: index 1.
const SampleCase sampleCases[] = {
    {"GreyOfMono", false, Op::SampleGrey, Type::Float, false, {0.5f}},
    {"GreyOfColourIsMeanOfRgb", true, Op::SampleGrey, Type::Float, false, {(0.3f + 0.6f + 0.9f) / 3.0f}},
    {"ColourOfColourResult", true, Op::SampleColour, Type::Float4, false, {0.3f, 0.6f, 0.9f, 0.4f}},
    {"ColourOfMonoResultRepeatsTheSample", false, Op::SampleColour, Type::Float4, false, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"ColourOfColourConsumed", true, Op::SampleColour, Type::Float4, true, {0.3f, 0.6f, 0.9f, 0.4f}},
    {"ColourOfMonoConsumedHasAlphaOne", false, Op::SampleColour, Type::Float4, true, {0.5f, 0.5f, 0.5f, 1.0f}},
};

// Runs each pairing of source and operation on a small texture. Grey from a colour source is the
// mean of r, g and b, here 0.6, and leaves out alpha. Colour from a mono source depends on its
// use: as the function's result the sample is repeated into alpha, but a consumer inside the graph
// sees alpha 1.
class BytecodeSampling : public testing::TestWithParam<SampleCase> {};

TEST_P(BytecodeSampling, ReadsTheSourceImage)
{
    const SampleCase& c = GetParam();
    BytecodeHarness harness;
    harness.setColourSource(1, c.colourSource);
    harness.setInputList({2, 1}); // texture index 1 names source node 1
    FunctionGraphWriter main;
    // In a 2x2 image (0.75, 0.25) scales to (1.5, 0.5), which is column 1 of row 0. That texel
    // differs from the others, so a wrong lookup shows.
    main.vectorConstant({0.75f, 0.25f});
    // The last two arguments are the texture index, looked up in the input list, and the sampling
    // mode, which comes back in samplingModes.
    main.sample(c.op, c.type, 0, 1, 1);
    if (c.consumed) {
        // Passes the components through unchanged; its purpose is to make the sample an operand
        // instead of the result.
        main.op(Op::MakeVector, c.type, {1});
    }
    const Compiled compiled = harness.compile(main);

    BytecodeEnvironment environment;
    TestKit::BytecodeTexture texture;
    texture.width = 2;
    texture.height = 2;
    if (c.colourSource) {
        texture.channels = 4;
        // Four channels per texel, so texel 1 is floats 4 to 7.
        texture.texels = {0, 0, 0, 0, 0.3f, 0.6f, 0.9f, 0.4f, 0, 0, 0, 0, 0, 0, 0, 0};
    } else {
        texture.texels = {0.0f, 0.5f, 0.0f, 0.0f};
    }
    // One texture is enough although the graph names index 1: the program numbers the textures it
    // uses from 0.
    environment.textures.push_back(texture);
    const BytecodeResult result = harness.run(compiled, environment);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.stack.size(), c.expected.size()) << show(compiled);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_NEAR(result.value(i), c.expected[i], 1e-6f) << "component " << i << "\n" << show(compiled);
    }
    EXPECT_EQ(result.samplingModes, (std::vector<std::uint32_t>{1u}));
    // The result form is cheap: one sample and three Dups give the four components, with no local.
    if (!c.colourSource && c.op == Op::SampleColour && !c.consumed) {
        const std::size_t n = compiled.words.size();
        ASSERT_GE(n, 4u);
        EXPECT_EQ(std::vector<std::uint32_t>(compiled.words.end() - 4, compiled.words.end()),
                  (std::vector<std::uint32_t>{w(B::Dup), w(B::Dup), w(B::Dup), w(B::End)}));
    }
}

INSTANTIATE_TEST_SUITE_P(FunctionBytecodeGenerator, BytecodeSampling, testing::ValuesIn(sampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Textures get dense numbers in the order the program first samples them, so input 2 becomes 0 and
// input 0 becomes 1. Input 1 is not sampled and takes no number. An index beyond the list gives
// zero without a sample instruction.
TEST(FunctionBytecodeGenerator, SamplingNumbersTexturesByFirstUseAndZeroesMissingOnes)
{
    BytecodeHarness harness;
    harness.setInputList({0, 1, 2});
    FunctionGraphWriter main;
    main.vectorConstant({0.0f, 0.0f});                       // 0
    main.sample(Op::SampleGrey, Type::Float, 0, 2);          // 1: dense 0
    main.sample(Op::SampleGrey, Type::Float, 0, 0);          // 2: dense 1
    main.sample(Op::SampleGrey, Type::Float, 0, 7);          // 3: no such input: zero
    main.sample(Op::SampleGrey, Type::Float, 0, 2);          // 4: dense 0 again
    main.op(Op::MakeVector, Type::Float4, {1, 2, 3, 4});
    const Compiled compiled = harness.compile(main);
    std::vector<std::uint16_t> dense;
    for (std::uint32_t word : compiled.words) {
        if (bytecodeOpcodeField(word) == static_cast<std::uint16_t>(B::SampleMono)) {
            dense.push_back(bytecodeOperand(word));
        }
    }
    EXPECT_EQ(dense, (std::vector<std::uint16_t>{0, 1, 0})) << show(compiled);

    BytecodeEnvironment environment;
    TestKit::BytecodeTexture first;
    first.texels = {0.25f};
    TestKit::BytecodeTexture second;
    second.texels = {0.75f};
    // Ordered by dense number, not by input index: the first entry, 0.25, is what input 2
    // delivers.
    environment.textures = {first, second};
    const BytecodeResult result = harness.run(compiled, environment);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.stack.size(), 4u);
    EXPECT_EQ(result.value(0), 0.25f);
    EXPECT_EQ(result.value(1), 0.75f);
    EXPECT_EQ(result.value(2), 0.0f);
    EXPECT_EQ(result.value(3), 0.25f);
    // Three entries for four sampling nodes, since the missing texture is not sampled. Input 2 is
    // sampled again for node 4, as that is a node of its own.
    EXPECT_EQ(result.samplingModes, (std::vector<std::uint32_t>{0u, 0u, 0u}));
}

TEST(FunctionBytecodeGenerator, RandomDrawsFromTheSeededState)
{
    BytecodeHarness harness;
    harness.context->seedConstant = 5;
    harness.context->seedAbsolute = 1;
    FunctionGraphWriter main;
    main.vectorConstant({0.5f, 2.0f});
    main.op(Op::Random, Type::Float2, {0});
    const Compiled compiled = harness.compile(main, BytecodeHarness::Seed::constant);
    // Words 0 to 2 are the seed part: PushImmediate, 5 and SetSeed. The state may be derived from
    // the seed just after that, so InitRandom has to open the main part.
    EXPECT_EQ(compiled.words[3], w(B::InitRandom)) << show(compiled);
    BytecodeEnvironment environment;
    environment.seed = 99;
    const BytecodeResult result = harness.run(compiled, environment);
    ASSERT_TRUE(result.ok) << result.error;
    // The absolute mode must discard the 99 the environment began with; adding would have given
    // 104.
    EXPECT_EQ(result.seed, 5u);
    // Repeats what InitRandom computes from the seed, in unsigned 32-bit arithmetic: 0x050007DF +
    // 0x811C9DC5 = 0x861CA5A4.
    const std::uint32_t state = 5u * 0x01000193u + 0x811C9DC5u;
    ASSERT_EQ(result.stack.size(), 2u);
    // Both components are drawn from the same state and differ through their argument bits, so the
    // first draw must not change what the second sees.
    EXPECT_EQ(result.value(0), TestKit::interpreterRandom(state, floatBits(0.5f)));
    EXPECT_EQ(result.value(1), TestKit::interpreterRandom(state, floatBits(2.0f)));
}

// The harness itself must be able to fail: a program missing its End word
// and one that underflows are reported, not passed.
TEST(FunctionBytecodeGenerator, InterpreterRejectsBrokenPrograms)
{
    BytecodeEnvironment environment;
    EXPECT_FALSE(TestKit::runBytecode({w(B::PushOne)}, environment).ok);
    EXPECT_FALSE(TestKit::runBytecode({w(B::Add), w(B::End)}, environment).ok);
    // The target lies five words past the word after the Jump, outside a program of two words.
    EXPECT_FALSE(TestKit::runBytecode({w(B::Jump, 5), w(B::End)}, environment).ok);
    // The loop is opened but not closed before End.
    EXPECT_FALSE(TestKit::runBytecode({w(B::LoopBegin), 0u, w(B::End)}, environment).ok);
    // The first program again, now with its End: it passes, so the missing End was what made the
    // first one fail.
    EXPECT_TRUE(TestKit::runBytecode({w(B::PushOne), w(B::End)}, environment).ok);
}

} // namespace
