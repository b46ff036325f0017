/*
 * Checks how a node's functions become code: a bytecode block, machine code in a shared block, a
 * shader block, or a message when no generator is installed. HandOff holds one emitter; a test
 * adds graphs to its chunk, starts a node, translates functions by offset and then looks at the
 * returned reference and the word and fix-ups written for it. Bytecode is run in an interpreter,
 * while machine code and shaders go to a recording driver whose calls are compared. Graphs have to
 * be added before the node is started, because its context takes a view of the chunk at that
 * moment.
 */
#include "linker/emit/function_hand_off.h"

#include "linker/emit/node_context.h"
#include "linker/function/function_graph.h"
#include "linker/image/image_block.h"
#include "linker/image/image_cursor.h"
#include "linker/workspace/engine_platform.h"
#include "linker/workspace/link_environment.h"
#include "tests/kit/bytecode_interpreter.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/recording_code_gen_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TestKit::CodeGenCall;
using TestKit::FunctionGraphWriter;
using Op = FunctionNodeOp;
using Type = FunctionValueType;

constexpr std::uint32_t kBytecodePlatform = EnginePlatform::kNeonNoJit;
constexpr std::uint32_t kX86Platform = EnginePlatform::kStdc;
// Option 4 forcing 64-bit Windows code with SSE4.1: X86Mode {1, 3}.
constexpr std::uint32_t kForcedCaps = 0x103;

// Both members are needed. Bytecode functions share the value kBlockItself and differ in the
// block, whereas machine-code functions share the block and differ in the offset.
bool operator==(const FunctionCodeRef& a, const FunctionCodeRef& b) { return a.block == b.block && a.value == b.value; }

// Function graphs one after another at 4-aligned offsets of one data chunk.
class DataChunk {
public:
    // Appends a graph and answers its byte offset. Growing may move the storage, so a span taken
    // earlier must not be used afterwards.
    std::uint32_t add(const FunctionGraphWriter& graph)
    {
        const std::vector<std::uint8_t> bytes = graph.bytes();
        const auto offset = static_cast<std::uint32_t>(words_.size() * 4);
        // Rounds up to whole words and fills with zeros, so the next graph starts 4-aligned again:
        // 10 bytes take 3 words, the last two bytes being 0.
        words_.resize(words_.size() + (bytes.size() + 3) / 4, 0u);
        std::memcpy(reinterpret_cast<std::uint8_t*>(words_.data()) + offset, bytes.data(), bytes.size());
        return offset;
    }
    ByteSpan span() const { return ByteSpan(words_.data(), words_.size() * 4); }
    ByteSpan at(std::uint32_t offset) const { return span().subSpan(offset); }

private:
    std::vector<std::uint32_t> words_;
};

std::uint32_t constantGraph(DataChunk& chunk, float value)
{
    FunctionGraphWriter graph;
    graph.floatConstant(value);
    return chunk.add(graph);
}

// input + value, the input a float graph input.
std::uint32_t inputPlusGraph(DataChunk& chunk, std::uint32_t uid, float value)
{
    FunctionGraphWriter graph;
    const std::uint16_t input = graph.graphInput(Type::Float, uid);
    const std::uint16_t constant = graph.floatConstant(value);
    graph.op(Op::Add, Type::Float, {input, constant});
    return chunk.add(graph);
}

std::uint32_t samplingGraph(DataChunk& chunk)
{
    FunctionGraphWriter graph;
    const std::uint16_t coordinate = graph.vectorConstant({0.5f, 0.5f});
    // Samples input 0; the tests that use this graph give the node an input list before
    // translating it.
    graph.sample(Op::SampleGrey, Type::Float, coordinate, 0);
    return chunk.add(graph);
}

// One emitter over a link environment of a platform, with the recording
// drivers installed; nodes are translated one at a time, each with its own
// context whose data block has room for the references written.
class HandOff {
public:
    explicit HandOff(std::uint32_t platform, std::initializer_list<CodeGenTarget> missing = {})
        : environment(platform, options_, nullptr), emitter(&environment), table_(recording.table(missing))
    {
        emitter.codeGenDrivers = &table_;
        // Allows node indices 0 to 15 without adding a graph.
        emitter.nodes.resize(16);
    }

    // Starts node `index` of a graph whose first node is node 0.
    NodeContext& node(std::uint32_t index)
    {
        // Ends the old context before the new one is built. Assigning alone would construct the
        // second while the first still existed, and both work on the same emitter.
        context.reset();
        context = std::make_unique<NodeContext>(emitter, 0, index);
        // A view, not a copy: adding to the chunk after this may leave it pointing at released
        // memory.
        context->dataChunk = chunk.span();
        context->cursor.reserve(256);
        return *context;
    }

    FunctionCodeRef function(std::uint32_t offset, std::uint32_t outputType = 0)
    {
        // Builds the body a node would have, the function's offset as four little-endian bytes;
        // offset 0x0104 becomes 04 01 00 00.
        const std::uint8_t body[4] = {static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                                      static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 24)};
        ByteSpan reader(body, sizeof body);
        FunctionCodeEntry local;
        // Noted before translating, because the cursor then moves past the reference. Each call
        // overwrites it, so a test with two functions saves the first position.
        lastWritten = context->cursor.position();
        return FunctionHandOff(*context).translateFunction(local, context->cursor, reader, outputType);
    }

    FunctionCodeRef constantFunction(float value, std::uint32_t outputType = 0)
    {
        lastWritten = context->cursor.position();
        return FunctionHandOff(*context).translateConstantFunction(context->cursor, value, outputType);
    }

    // The u32 written at a position of the current node's block.
    std::uint32_t wordAt(std::uint64_t position) const { return ByteSpan::loadU32(context->cursor.base() + position); }
    // The fix-ups of the current node's block at a position.
    std::vector<ImageFixup> fixupsAt(std::uint64_t position) const
    {
        std::vector<ImageFixup> found;
        for (const ImageFixup& fixup : context->cursor.block()->fixups) {
            if (fixup.offset == position) {
                found.push_back(fixup);
            }
        }
        return found;
    }

    std::vector<std::uint32_t> codeBytes() const
    {
        // One element per byte, not per word, from the start of the shared code block up to the
        // code cursor.
        const std::uint8_t* code = emitter.imageB.data() + emitter.codeBlock->start;
        return std::vector<std::uint32_t>(code, code + emitter.codeCursor.position());
    }

private:
    // Declared before environment, which is initialised with its address; the last entry is option
    // 4.
    std::uint64_t options_[5] = {0, 255, 0, 255, kForcedCaps};

public:
    LinkEnvironment environment;
    TestKit::CodeGenRecording recording;
    EmitterState emitter;
    DataChunk chunk;
    std::unique_ptr<NodeContext> context;
    std::uint64_t lastWritten = 0;

private:
    CodeGenDriverTable table_;
};

// Copies the block, so that resolving fix-ups for a test run leaves the image itself unchanged.
// Bytes beyond the last whole word are dropped.
std::vector<std::uint32_t> blockWords(const ImageBlock& block)
{
    std::vector<std::uint32_t> words(block.size / 4);
    std::memcpy(words.data(), block.dataAddress(), words.size() * 4);
    return words;
}

// ---------------------------------------------------------------------------
// The function cache, on a bytecode and on a machine-code platform

struct CacheCase {
    const char* name;
    // Builds the functions of the first and the second use into the chunk.
    std::function<std::pair<std::uint32_t, std::uint32_t>(DataChunk&)> functions;
    // Prepares a use: 0 the first, 1 the second.
    std::function<void(HandOff&, NodeContext&, int)> prepare;
    // Whether the second use must answer the very reference of the first, which means it was not
    // compiled again.
    bool shared;
};

// Each entry translates two functions on two nodes and varies one thing between them: seed, seed
// flag, bytes, graph or input list. The prepare step gets 0 and then 1 as its last argument, which
// it uses to make the second node differ.
const CacheCase cacheCases[] = {
    {"SameFunctionAndSeed",
     [](DataChunk& c) {
         const std::uint32_t f = constantGraph(c, 0.5f);
         return std::pair{f, f};
     },
     [](HandOff&, NodeContext& node, int) { node.seedConstant = 7; }, true},
    {"DifferentSeedConstant",
     [](DataChunk& c) {
         // The same function both times; the seeds are 7 for the first use and 8 for the second.
         const std::uint32_t f = constantGraph(c, 0.5f);
         return std::pair{f, f};
     },
     [](HandOff&, NodeContext& node, int use) { node.seedConstant = 7 + use; }, false},
    {"SeedAbsoluteFlagDiffers",
     [](DataChunk& c) {
         const std::uint32_t f = constantGraph(c, 0.5f);
         return std::pair{f, f};
     },
     [](HandOff&, NodeContext& node, int use) { node.seedAbsolute = static_cast<std::uint8_t>(use); }, false},
    {"EqualBytesAtTwoOffsets",
     [](DataChunk& c) { return std::pair{constantGraph(c, 0.5f), constantGraph(c, 0.5f)}; },
     [](HandOff&, NodeContext&, int) {}, true},
    {"DifferentBytes", [](DataChunk& c) { return std::pair{constantGraph(c, 0.5f), constantGraph(c, 0.25f)}; },
     [](HandOff&, NodeContext&, int) {}, false},
    {"SamplingGraph",
     [](DataChunk& c) {
         // Function, seed and input list are all equal here, yet nothing is shared: a function
         // that samples an input is compiled for each use.
         const std::uint32_t f = samplingGraph(c);
         return std::pair{f, f};
     },
     [](HandOff&, NodeContext& node, int) {
         static const std::uint32_t list[1] = {0};
         node.setInputList(ByteSpan(list, sizeof list), 1);
     },
     false},
    {"TwoGraphs",
     [](DataChunk& c) {
         const std::uint32_t f = inputPlusGraph(c, 0x42, 1.0f);
         return std::pair{f, f};
     },
     [](HandOff& h, NodeContext&, int use) {
         // Raising the counter is enough to act as a second graph. The function reads 0x42, but
         // with no rename map the counter plays no part in the key.
         if (use == 1) {
             ++h.emitter.graphCounter;
         }
     },
     true},
    {"TwoGraphsReadingARenamedInput",
     [](DataChunk& c) {
         const std::uint32_t f = inputPlusGraph(c, 0x42, 1.0f);
         return std::pair{f, f};
     },
     [](HandOff& h, NodeContext& node, int use) {
         // Static, since the node keeps just the address and uses it after this lambda has
         // returned. The map contains 0x42, which the function reads, so the graph counter now
         // separates the two uses.
         static const InputRenameMap renames{{0x42, 0x77}};
         node.inputRenames = &renames;
         if (use == 1) {
             ++h.emitter.graphCounter;
         }
     },
     false},
    {"OneGraphReadingARenamedInput",
     [](DataChunk& c) {
         const std::uint32_t f = inputPlusGraph(c, 0x42, 1.0f);
         return std::pair{f, f};
     },
     [](HandOff&, NodeContext& node, int) {
         // Renamed as in the entry before, but the counter stays the same, so both uses have equal
         // keys.
         static const InputRenameMap renames{{0x42, 0x77}};
         node.inputRenames = &renames;
     },
     true},
    {"DifferentInputLists",
     [](DataChunk& c) {
         const std::uint32_t f = constantGraph(c, 0.5f);
         return std::pair{f, f};
     },
     [](HandOff&, NodeContext& node, int use) {
         // Static because the node gets a view of the words and reads them after the lambda is
         // done. The lists differ in their second word only.
         static const std::uint32_t lists[2][2] = {{1, 2}, {1, 3}};
         node.setInputList(ByteSpan(lists[use], sizeof lists[use]), 2);
     },
     false},
    {"EqualInputListsAtTwoAddresses",
     [](DataChunk& c) {
         const std::uint32_t f = constantGraph(c, 0.5f);
         return std::pair{f, f};
     },
     [](HandOff&, NodeContext& node, int use) {
         // Two arrays with equal words: the key compares contents, not addresses.
         static const std::uint32_t lists[2][2] = {{1, 2}, {1, 2}};
         node.setInputList(ByteSpan(lists[use], sizeof lists[use]), 2);
     },
     true},
};

class FunctionCacheTest : public testing::TestWithParam<std::uint32_t> {};

TEST_P(FunctionCacheTest, SharesCompiledFunctionsOnlyUnderEqualKeys)
{
    for (const CacheCase& c : cacheCases) {
        SCOPED_TRACE(c.name);
        // A new emitter for each case, so no entry of an earlier case can be found.
        HandOff h(GetParam());
        // Both functions go into the chunk before the first node is started, which takes its view
        // of it.
        const auto [first, second] = c.functions(h.chunk);
        c.prepare(h, h.node(1), 0);
        const FunctionCodeRef a = h.function(first);
        c.prepare(h, h.node(2), 1);
        const FunctionCodeRef b = h.function(second);

        // Two null references would compare equal and pass as shared, so the first must exist.
        ASSERT_NE(a.block, nullptr);
        EXPECT_EQ(a == b, c.shared);
        EXPECT_FALSE(h.context->seedPending()) << "a found function consumes the seed as a compiled one does";
        // Only machine code goes through the driver. Its count of compilations shows that sharing
        // really saved one, rather than two compilations giving equal references.
        if (GetParam() != kBytecodePlatform) {
            EXPECT_EQ(h.recording.callsOf(CodeGenCall::CompileGraph).size(), c.shared ? 1u : 2u);
        }
    }
}

TEST_P(FunctionCacheTest, ConstantFunctionsAreSharedByValueAndSeed)
{
    HandOff h(GetParam());
    h.node(1);
    const FunctionCodeRef half = h.constantFunction(0.5f);
    h.node(2);
    EXPECT_TRUE(h.constantFunction(0.5f) == half);
    EXPECT_FALSE(h.constantFunction(0.25f) == half);
    // Nodes 1 and 2 had no seed, so their functions could be shared; the same value with seed 5
    // gets a key of its own.
    h.node(3).seedConstant = 5;
    EXPECT_FALSE(h.constantFunction(0.5f) == half) << "the seed is part of the key";
}

// The suite runs once per code form; the last argument turns the platform number into a readable
// test name.
INSTANTIATE_TEST_SUITE_P(Platforms, FunctionCacheTest, testing::Values(kBytecodePlatform, kX86Platform),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                             return info.param == kBytecodePlatform ? std::string("Bytecode") : std::string("MachineCode");
                         });

// ---------------------------------------------------------------------------
// Function bytecode (platform 27, and option 4 = 0x1000 on any platform)

struct BytecodeRun {
    TestKit::BytecodeResult result;
    std::string listing;
};

// Resolves the input slot references in a copy of the block, runs it and disassembles it. If a
// reference can't be resolved, the error is put into the result, nothing runs and the listing
// stays empty.
BytecodeRun runFunction(const ImageBlock& block, TestKit::BytecodeEnvironment& environment)
{
    std::vector<std::uint32_t> words = blockWords(block);
    BytecodeRun run;
    std::string error;
    if (!TestKit::resolveSlotFixups(words, block.fixups, environment, error)) {
        run.result.error = error;
        return run;
    }
    run.result = TestKit::runBytecode(words, environment);
    run.listing = TestKit::disassembleBytecode(words);
    return run;
}

TEST(FunctionHandOffBytecode, SeedGoesIntoTheNodesFirstFunctionOnly)
{
    HandOff h(kBytecodePlatform);
    const std::uint32_t first = inputPlusGraph(h.chunk, 0x42, 0.5f);
    const std::uint32_t second = constantGraph(h.chunk, 0.25f);
    // No assembly is read here, so the input is registered by hand; otherwise its uid would be
    // unknown to the emitter.
    InputSlot& input = h.emitter.inputs[0x42];
    input.uid = 0x42;
    input.layoutRow = 0;

    NodeContext& node = h.node(3);
    node.seedConstant = 5;
    const FunctionCodeRef a = h.function(first);
    // Saved now, because translating the second function overwrites lastWritten.
    const std::uint64_t aAt = h.lastWritten;
    const FunctionCodeRef b = h.function(second);

    // Both words written are references to a block, each with exactly one fix-up that leads to the
    // function's own block.
    for (const auto& [ref, at] : {std::pair{a, aAt}, std::pair{b, h.lastWritten}}) {
        ASSERT_NE(ref.block, nullptr);
        EXPECT_EQ(ref.value, FunctionCodeRef::kBlockItself);
        const std::vector<ImageFixup> fixups = h.fixupsAt(at);
        ASSERT_EQ(fixups.size(), 1u);
        EXPECT_EQ(fixups[0].kind, kFixupBlockOffset);
        EXPECT_EQ(fixups[0].target, blockTarget(ref.block));
    }
    // Only the first function reads the input, so node 3 appears once.
    EXPECT_EQ(input.consumers, (LinkerVector<std::uint32_t>{3}));

    TestKit::BytecodeEnvironment environment;
    environment.inputSlots[0x42] = 20;
    // Slot 20 holds 2.0, and the function adds its constant 0.5, hence 2.5. The seed is relative
    // here: 100 + 5 = 105.
    environment.slots[20] = TestKit::floatBits(2.0f);
    environment.seed = 100;
    const BytecodeRun runA = runFunction(*a.block, environment);
    ASSERT_TRUE(runA.result.ok) << runA.result.error << "\n" << runA.listing;
    EXPECT_FLOAT_EQ(runA.result.value(0), 2.5f);
    EXPECT_EQ(runA.result.seed, 105u) << "relative seed added";

    // Set again so that the second run starts from the same seed whatever the first one left
    // behind.
    environment.seed = 100;
    const BytecodeRun runB = runFunction(*b.block, environment);
    ASSERT_TRUE(runB.result.ok) << runB.result.error << "\n" << runB.listing;
    EXPECT_FLOAT_EQ(runB.result.value(0), 0.25f);
    EXPECT_EQ(runB.result.seed, 100u) << "the second function carries no seed";
}

TEST(FunctionHandOffBytecode, SeedFunctionAndAbsoluteSeed)
{
    HandOff h(kBytecodePlatform);
    FunctionGraphWriter seedGraph;
    seedGraph.intConstant(Type::UInt, 9);
    const std::uint32_t seed = h.chunk.add(seedGraph);
    const std::uint32_t main = constantGraph(h.chunk, 1.0f);

    NodeContext& node = h.node(1);
    node.seedFunction = h.chunk.at(seed);
    // With the flag the result of the seed function, 9, replaces the incoming 100; without it the
    // two would be added.
    node.seedAbsolute = 1;
    const FunctionCodeRef ref = h.function(main);
    EXPECT_FALSE(node.seedPending());

    TestKit::BytecodeEnvironment environment;
    environment.seed = 100;
    const BytecodeRun run = runFunction(*ref.block, environment);
    ASSERT_TRUE(run.result.ok) << run.result.error << "\n" << run.listing;
    EXPECT_EQ(run.result.seed, 9u) << "absolute seed replaces the incoming one";
    EXPECT_FLOAT_EQ(run.result.value(0), 1.0f);
}

TEST(FunctionHandOffBytecode, NoMachineCodeOptionUsesBytecodeOnAMachineCodePlatform)
{
    // Set up without HandOff, which fixes option 4 to another value. Drivers are installed all the
    // same, so the empty call list shows that the option made the choice and not a missing
    // generator.
    std::uint64_t options[5] = {0, 255, 0, 255, EnginePlatform::kCapsNoMachineCode};
    LinkEnvironment environment(kX86Platform, options, nullptr);
    TestKit::CodeGenRecording recording;
    EmitterState emitter(&environment);
    const CodeGenDriverTable table = recording.table();
    emitter.codeGenDrivers = &table;
    emitter.nodes.resize(2);
    NodeContext node(emitter, 0, 1);
    node.cursor.reserve(16);

    const FunctionCodeRef ref = FunctionHandOff(node).translateConstantFunction(node.cursor, 0.75f, 0);
    EXPECT_EQ(ref.value, FunctionCodeRef::kBlockItself);
    EXPECT_TRUE(recording.calls.empty());
    TestKit::BytecodeEnvironment run;
    const TestKit::BytecodeResult result = TestKit::runBytecode(blockWords(*ref.block), run);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FLOAT_EQ(result.value(0), 0.75f);
}

// ---------------------------------------------------------------------------
// Machine code through the recording driver

std::vector<std::uint32_t> args(std::initializer_list<std::uint32_t> words) { return words; }

TEST(FunctionHandOffMachineCode, DriverOperationsInOrder)
{
    HandOff h(kX86Platform);
    const std::uint32_t first = constantGraph(h.chunk, 0.5f);
    const std::uint32_t second = constantGraph(h.chunk, 0.25f);

    NodeContext& node = h.node(1);
    node.seedConstant = 9;
    const FunctionCodeRef a = h.function(first);
    const std::uint64_t aAt = h.lastWritten;
    const FunctionCodeRef b = h.function(second);

    struct Expected {
        CodeGenCall::Op op;
        CodeGenTarget target;
        std::vector<std::uint32_t> args;
    };
    // Each function has a driver of its own. Construct gets the mode {1, 3} from option 4 and the
    // width 1; the seed call gets the value 9 and 1 for absolute, and comes for the first function
    // only. Generate gets the offset where the code will start, 0 and then 16.
    const Expected expected[] = {
        {CodeGenCall::Construct, CodeGenTarget::X86, args({1, 3, 1})},
        {CodeGenCall::SetScalarOutput, CodeGenTarget::X86, args({9, 1})},
        {CodeGenCall::CompileGraph, CodeGenTarget::X86, args({TestKit::floatBits(0.5f), 0, 0})},
        {CodeGenCall::Generate, CodeGenTarget::X86, args({0})},
        {CodeGenCall::Construct, CodeGenTarget::X86, args({1, 3, 1})},
        {CodeGenCall::CompileGraph, CodeGenTarget::X86, args({TestKit::floatBits(0.25f), 0, 0})},
        {CodeGenCall::Generate, CodeGenTarget::X86, args({16})},
    };
    // Has to stop the test on a mismatch, as the loop indexes both lists up to the expected
    // length.
    ASSERT_EQ(h.recording.calls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(h.recording.calls[i].op, expected[i].op);
        EXPECT_EQ(h.recording.calls[i].target, expected[i].target);
        EXPECT_EQ(h.recording.calls[i].args, expected[i].args);
    }
    // All drivers work on the one program the emitter owns, so one function has to be finished
    // before the next is started.
    for (const IrProgram* program : h.recording.programs) {
        EXPECT_EQ(program, &h.emitter.program);
    }
    // Drivers live only for their own function; none may be left once its code is generated.
    EXPECT_EQ(h.recording.liveDrivers, 0);

    EXPECT_EQ(a.block, h.emitter.codeBlock);
    EXPECT_EQ(a.value, 0u);
    EXPECT_EQ(b.value, 16u);
    EXPECT_EQ(h.wordAt(aAt), 0u);
    EXPECT_EQ(h.wordAt(h.lastWritten), 16u);
    EXPECT_TRUE(h.fixupsAt(aAt).empty()) << "a code offset is a plain word";
    const std::vector<std::uint32_t> code = h.codeBytes();
    ASSERT_EQ(code.size(), 32u) << "each function padded to 16 bytes";
    EXPECT_EQ(code[5], 0xC0u);
    EXPECT_EQ(code[6], 0u);
    // Byte 16 is the first of the second function, in line with the offset in b.value.
    EXPECT_EQ(code[16], 0xC1u);
}

struct SeedCase {
    const char* name;
    std::uint32_t constant;
    bool function;
    std::uint8_t absoluteFlag;
    std::uint32_t outputType;
    // Expected first call after the construction; Construct for no seed.
    CodeGenCall::Op op;
    // Second argument of the seed call, 1 for absolute; not looked at when no seed is expected.
    std::uint32_t absolute;
};

// In these cases output types 0 and 1 make the seed absolute whatever the flag says, while the
// higher types keep it relative unless the flag is set. The flag also counts without a seed value:
// it sets an absolute 0. A constant goes to SetScalarOutput, a seed function to CompileOutput.
const SeedCase seedCases[] = {
    {"NoSeed", 0, false, 0, 0, CodeGenCall::CompileGraph, 0},
    {"ConstantForNodeFunctionIsAbsolute", 4, false, 0, 0, CodeGenCall::SetScalarOutput, 1},
    {"ConstantForPixelProgramIsAbsolute", 4, false, 0, 1, CodeGenCall::SetScalarOutput, 1},
    {"ConstantForLeafIsRelative", 4, false, 0, 2, CodeGenCall::SetScalarOutput, 0},
    {"ConstantForLeafWithFlagIsAbsolute", 4, false, 1, 9, CodeGenCall::SetScalarOutput, 1},
    {"FlagAloneIsAbsoluteZero", 0, false, 1, 5, CodeGenCall::SetScalarOutput, 1},
    {"FunctionForLeafIsRelative", 0, true, 0, 11, CodeGenCall::CompileOutput, 0},
    {"FunctionForNodeFunctionIsAbsolute", 0, true, 0, 0, CodeGenCall::CompileOutput, 1},
};

TEST(FunctionHandOffMachineCode, SeedFormAndAbsoluteRule)
{
    for (const SeedCase& c : seedCases) {
        SCOPED_TRACE(c.name);
        HandOff h(kX86Platform);
        FunctionGraphWriter seedGraph;
        seedGraph.intConstant(Type::UInt, 77);
        const std::uint32_t seed = h.chunk.add(seedGraph);
        const std::uint32_t main = constantGraph(h.chunk, 0.5f);
        NodeContext& node = h.node(1);
        node.seedConstant = c.constant;
        // An empty span means the node has no seed function.
        node.seedFunction = c.function ? h.chunk.at(seed) : ByteSpan();
        node.seedAbsolute = c.absoluteFlag;
        h.function(main, c.outputType);

        ASSERT_GE(h.recording.calls.size(), 2u);
        // Call 0 constructs the driver. The seed comes next, before the main graph, so without a
        // seed this is already the compilation of that graph.
        const CodeGenCall& call = h.recording.calls[1];
        EXPECT_EQ(call.op, c.op);
        if (c.op == CodeGenCall::SetScalarOutput) {
            EXPECT_EQ(call.args, args({c.constant, c.absolute}));
        } else if (c.op == CodeGenCall::CompileOutput) {
            EXPECT_EQ(call.args, args({77, c.absolute}));
        }
        EXPECT_FALSE(node.seedPending());
    }
}

TEST(FunctionHandOffMachineCode, Arm64PlatformsUseTheArm64Driver)
{
    HandOff h(EnginePlatform::kNeon);
    const std::uint32_t f = constantGraph(h.chunk, 0.5f);
    h.node(1);
    h.function(f);
    ASSERT_FALSE(h.recording.calls.empty());
    EXPECT_EQ(h.recording.calls[0].target, CodeGenTarget::Arm64);
    // Option 4 still holds the x86 mode here, but none of it reaches this driver.
    EXPECT_EQ(h.recording.calls[0].args, args({0, 0, 1})) << "zeroed options, width 1";
    EXPECT_EQ(h.recording.callsOf(CodeGenCall::Construct).size(), 1u);
}

TEST(FunctionHandOffMachineCode, JitParametersByMode)
{
    HandOff h(kX86Platform);
    const std::uint32_t f = constantGraph(h.chunk, 0.5f);
    NodeContext& node = h.node(1);
    UsageLists usage;
    // Collects all parameters of one node in a single driver; only generate, further down, turns
    // them into code.
    JitDriverPair pair(node, usage, true);
    FunctionHandOff handOff(node);
    // Body words in reading order: two constants for the first parameter, then a function offset
    // for the last.
    const std::uint32_t body[] = {11, 12, f};
    ByteSpan reader(body, sizeof body);
    const std::uint32_t defaults[4] = {1, 2, 3, 4};

    // The first argument is the number of components, the second the mode: 1 takes constants from
    // the body, 0 uses the defaults, 2 reads a function offset. Mode 3 reads no word and gives no
    // driver call, so four parameters leave three calls between construction and generation.
    handOff.loadJitParameter(2, 1, reader, pair, 12, CodeGenOutput::kLeafPairA, defaults);
    handOff.loadJitParameter(4, 0, reader, pair, 0, CodeGenOutput::kLeafValue, defaults);
    handOff.loadJitParameter(1, 3, reader, pair, 10, CodeGenOutput::kLeafScalarD, defaults);
    handOff.loadJitParameter(1, 2, reader, pair, 10, CodeGenOutput::kLeafScalarD, defaults);
    EXPECT_EQ(reader.remaining, 0u);
    const std::uint32_t offset = pair.generate();

    const std::vector<CodeGenCall>& calls = h.recording.calls;
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1].op, CodeGenCall::SetVectorOutput);
    // Two components, the 12 passed above, then the body words 11 and 12.
    EXPECT_EQ(calls[1].args, args({2, 12, 11, 12}));
    EXPECT_EQ(calls[2].op, CodeGenCall::SetVectorOutput);
    EXPECT_EQ(calls[2].args, args({4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(calls[3].op, CodeGenCall::CompileGraph);
    EXPECT_EQ(calls[3].args, args({TestKit::floatBits(0.5f), CodeGenOutput::kLeafScalarD, 10}));
    EXPECT_EQ(calls[4].op, CodeGenCall::Generate);
    EXPECT_EQ(offset, 0u);
    // All parameters together are one function, so the code area grows by a single step of 16
    // bytes.
    EXPECT_EQ(h.emitter.codeCursor.position(), 16u);
}

// ---------------------------------------------------------------------------
// Shaders

TEST(FunctionHandOffShader, ShaderTargetsByPlatform)
{
    struct Case {
        std::uint32_t platform;
        std::optional<CodeGenTarget> target;
    };
    // Platforms with no shader generator answer nullopt rather than a default target; 27, the
    // bytecode platform, is one of them.
    const Case cases[] = {
        {7, CodeGenTarget::Dxbc},  {11, CodeGenTarget::Dxbc},  {12, CodeGenTarget::Glsl},  {15, CodeGenTarget::Glsl},
        {2, CodeGenTarget::Metal}, {3, CodeGenTarget::Metal},  {4, CodeGenTarget::Metal},  {5, CodeGenTarget::Metal},
        {1, CodeGenTarget::Spirv}, {18, CodeGenTarget::Spirv}, {23, CodeGenTarget::Spirv}, {31, CodeGenTarget::Spirv},
        {0, std::nullopt},         {16, std::nullopt},         {19, std::nullopt},         {22, std::nullopt},
        {27, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shaderTarget(c.platform), c.target) << c.platform;
    }
}

TEST(FunctionHandOffShader, PixelProgramBecomesAShaderBlockAndKeepsTheSeed)
{
    HandOff h(EnginePlatform::kOgl3X64);
    const std::uint32_t program = samplingGraph(h.chunk);
    NodeContext& node = h.node(2);
    const std::uint32_t list[2] = {0, 1};
    // Gives the program two inputs, of which the graph samples only the first.
    node.setInputList(ByteSpan(list, sizeof list), 2);
    node.seedConstant = 3;
    ByteSpan body(&program, 4);
    const std::uint64_t at = node.cursor.position();
    FunctionHandOff(node).translateShaderProgram(node.cursor, body);

    const std::vector<CodeGenCall>& calls = h.recording.calls;
    // Three calls although the node has a seed: a shader is compiled without one, so no seed call
    // may show up between construction and compilation.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].target, CodeGenTarget::Glsl);
    EXPECT_EQ(calls[0].args, args({0, 0, 1}));
    EXPECT_EQ(calls[1].op, CodeGenCall::CompileGraph);
    EXPECT_EQ(calls[1].args[1], CodeGenOutput::kPixelProgram);
    EXPECT_EQ(calls[2].op, CodeGenCall::Generate);
    EXPECT_EQ(calls[2].args, args({0})) << "at the start of a block of its own";

    const std::vector<ImageFixup> fixups = h.fixupsAt(at);
    ASSERT_EQ(fixups.size(), 1u);
    // The shader can be reached only through the fix-up of the word written into the node, as
    // translateShaderProgram's result is not used here.
    const ImageBlock* shader = targetBlock(fixups[0].target);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(shader, h.emitter.codeBlock);
    // The block is exactly as large as the generated code, unlike node functions, which are padded
    // to 16 bytes.
    EXPECT_EQ(shader->size, h.recording.generatedBytes);
    EXPECT_EQ(h.emitter.scratch.usedSlots, (LinkerVector<std::uint32_t>{0})) << "the sampled slot is registered";
    EXPECT_EQ(node.seedConstant, 3u) << "the seed never goes into a shader";
    EXPECT_EQ(h.emitter.codeCursor.position(), 0u) << "no machine code";
}

// ---------------------------------------------------------------------------
// No code generator installed

TEST(FunctionHandOffMissingGenerator, FunctionsFailTheBuildWithOneMessage)
{
    // The table has no x86 constructor, while the platform still asks for machine code.
    HandOff h(kX86Platform, {CodeGenTarget::X86});
    const std::uint32_t a = constantGraph(h.chunk, 0.5f);
    const std::uint32_t b = constantGraph(h.chunk, 0.25f);
    h.node(1).seedConstant = 4;
    h.function(a);
    h.node(2);
    h.function(b);

    EXPECT_TRUE(h.emitter.codeGenerationFailed);
    // Two different functions fail, yet only the first reports it; the flag on the emitter marks
    // the whole build as failed.
    ASSERT_EQ(h.environment.messages().size(), 1u);
    EXPECT_EQ(h.environment.messages()[0].severity, 2u);
    EXPECT_EQ(h.environment.messages()[0].code, kNoCodeGeneratorMessage);
    EXPECT_TRUE(h.recording.calls.empty());
    EXPECT_FALSE(h.context->seedPending());
}

TEST(FunctionHandOffMissingGenerator, ShaderWritesZeroWithoutReference)
{
    HandOff h(EnginePlatform::kVkX64, {CodeGenTarget::Spirv});
    const std::uint32_t program = constantGraph(h.chunk, 1.0f);
    NodeContext& node = h.node(1);
    ByteSpan body(&program, 4);
    const std::uint64_t at = node.cursor.position();
    FunctionHandOff(node).translateShaderProgram(node.cursor, body);

    EXPECT_TRUE(h.emitter.codeGenerationFailed);
    // The word is still written, as 0 and without a fix-up, so the data behind it keeps the place
    // it would have with a shader.
    EXPECT_EQ(node.cursor.position(), at + 4);
    EXPECT_EQ(h.wordAt(at), 0u);
    EXPECT_TRUE(h.fixupsAt(at).empty());
    ASSERT_EQ(h.environment.messages().size(), 1u);
    EXPECT_EQ(h.environment.messages()[0].code, kNoCodeGeneratorMessage);
}

TEST(FunctionHandOffMissingGenerator, NewEmittersTakeTheInstalledTable)
{
    TestKit::CodeGenRecording recording;
    const CodeGenDriverTable table = recording.table();
    installCodeGenDrivers(&table);
    EmitterState withTable;
    // Takes the local table out again before this test ends, so no later emitter is given the
    // address of a destroyed table.
    installCodeGenDrivers(nullptr);
    EmitterState withoutTable;
    EXPECT_EQ(withTable.codeGenDrivers, &table);
    // With nothing installed the emitter still has a table to look at, one whose constructors are
    // all null, so looking up a target needs no check of the table pointer.
    for (CodeGenDriverConstructor constructor : withoutTable.codeGenDrivers->constructors) {
        EXPECT_EQ(constructor, nullptr) << "the linker itself builds in no generator";
    }
}

TEST(FunctionHandOffMissingGenerator, BytecodePlatformsNeedNoGenerator)
{
    // Both machine-code targets are missing, which must not matter: bytecode is produced without
    // asking for a driver.
    HandOff h(kBytecodePlatform, {CodeGenTarget::X86, CodeGenTarget::Arm64});
    const std::uint32_t f = constantGraph(h.chunk, 0.5f);
    h.node(1);
    h.function(f);
    EXPECT_FALSE(h.emitter.codeGenerationFailed);
    EXPECT_TRUE(h.environment.messages().empty());
}

} // namespace
