// Compiles function graphs to function bytecode for engines that run no
// generated machine code.
//
// The generator works per component: every component of every node is a
// separate stack value. It builds a dependency graph of component records
// from the result, moves values shared between the branches of a Select in
// front of the branch, then emits code depth first from the result's
// components. A value needed by more than one user is computed once and kept
// in a local slot (category 3).
#pragma once

#include "linker/base/linker_allocator.h"
#include "linker/function/function_bytecode_format.h"
#include "linker/function/function_graph.h"
#include "linker/function/usage_recorder.h"

#include <array>
#include <cstdint>

class ImageBlock;
class ImageCursor;

class FunctionBytecodeGenerator {
public:
    // context: the function result's usage lists and the node's context.
    explicit FunctionBytecodeGenerator(UsageRecorder context);
    // Without a context until reset() gives it one.
    FunctionBytecodeGenerator() = default;

    // Starts the next function with a new context, as a newly made generator
    // would; the lists and records keep their memory, so an emitter's one
    // generator compiles function after function without allocating anew.
    void reset(UsageRecorder context);

    // Appends one part for graph to the cursor's block: a main part, or with
    // seed a seed part ending in SetSeed (the context's seed-absolute flag
    // set) or AddSeed. Branch fix-ups are resolved before it returns; slot
    // fix-ups stay for the emitter.
    void compile(ImageCursor& cursor, const FunctionGraph& graph, bool seed);

    // Appends the seed part of a seed constant: PushImmediate, the context's
    // seed constant, SetSeed or AddSeed.
    void compileConstantSeed(ImageCursor& cursor);

    // 0 main part, 1 seed part with relative seed, 2 with absolute seed.
    std::uint32_t mode() const { return mode_; }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct ComponentRecord {
        const FunctionNode* node = nullptr;
        std::uint32_t component = 0;
        // In evaluation order; null stands for the value 0.
        LinkerVector<ComponentRecord*> dependencies;
        // The result's components also hold one null user.
        LinkerVector<ComponentRecord*> users;
        std::uint32_t group = 0;
        std::uint32_t done = 0;
        std::uint32_t collected = 0;
        std::uint32_t local = kNone;
        // First local of the further components of FromPolar or SampleColour.
        std::uint32_t extraLocal = kNone;
        // Component 0 of a FromPolar or SampleColour that is a main part's
        // result: its code leaves every component on the stack.
        std::uint8_t takesAll = 0;

        // Back to a new record's state, the two lists keeping their memory.
        void reuse();
    };

    struct NodeRecord {
        ComponentRecord components[4];
    };

    // Per node, the local slots that keep a variable read's components.
    struct GetterSnapshot {
        bool taken = false;
        std::array<std::uint16_t, 4> locals{};
    };

    // The components one component depends on, in order: an input of
    // kFunctionNoInput is an absent dependency, the node's own index its own
    // component 0. At most three inputs of four components and one more.
    struct DependencyPlan {
        static constexpr std::uint32_t kCapacity = 16;
        std::uint32_t count = 0;
        std::int32_t inputs[kCapacity];
        std::uint32_t components[kCapacity];

        void add(std::int32_t input, std::uint32_t component)
        {
            if (count < kCapacity) {
                inputs[count] = input;
                components[count] = component;
                ++count;
            }
        }
    };

    ComponentRecord* buildDependencies(std::uint32_t node, std::uint32_t component);
    void addDependencies(ComponentRecord& record, std::uint32_t nodeIndex);
    DependencyPlan planDependencies(ComponentRecord& record, std::uint32_t nodeIndex);
    ComponentRecord* dependencyOn(std::int32_t input, std::uint32_t component);
    void addDependency(ComponentRecord& record, ComponentRecord* dependency);
    std::uint32_t inputComponents(std::int32_t input) const;

    void hoistShared(ComponentRecord* record, std::uint32_t& counter);
    void collectShared(ComponentRecord* record, LinkerVector<ComponentRecord*>& list);
    static void paintGroup(ComponentRecord* record, std::uint32_t label);

    void emit(ImageCursor& cursor, ComponentRecord* record);
    // False when the operation takes no tail store.
    bool emitOperation(ImageCursor& cursor, ComponentRecord& record);
    void emitDependencies(ImageCursor& cursor, ComponentRecord& record);
    void emitGetVariable(ImageCursor& cursor, ComponentRecord& record);
    void emitSetVariable(ImageCursor& cursor, ComponentRecord& record);
    void emitSelect(ImageCursor& cursor, ComponentRecord& record);
    void emitLoop(ImageCursor& cursor, ComponentRecord& record);
    void emitSequence(ImageCursor& cursor, ComponentRecord& record);
    void emitDot(ImageCursor& cursor, ComponentRecord& record);
    void emitFromPolar(ImageCursor& cursor, ComponentRecord& record);
    bool emitSampleGrey(ImageCursor& cursor, ComponentRecord& record);
    bool emitSampleColour(ImageCursor& cursor, ComponentRecord& record);
    void emitVariableLoad(ImageCursor& cursor, FunctionNodeOp op, std::uint16_t slot);
    void emitVariableStore(ImageCursor& cursor, FunctionNodeOp op, std::uint16_t slot);
    // colour answers whether the source image has four channels; false when
    // the texture index names no input (a zero was pushed instead).
    bool emitSample(ImageCursor& cursor, ComponentRecord& record, bool& colour);
    void storeInNewLocal(ImageCursor& cursor, std::uint32_t& local);
    void loadLocal(ImageCursor& cursor, std::uint32_t local);

    void pushConstant(ImageCursor& cursor, FunctionValueType type, std::uint32_t word);
    void pushFloatBits(ImageCursor& cursor, std::uint32_t bits);
    void loadInput(ImageCursor& cursor, ComponentRecord& record, std::uint32_t uid);
    void putOp(ImageCursor& cursor, BytecodeOp op);
    void putWord(ImageCursor& cursor, std::uint32_t word);
    void putSlotInstruction(ImageCursor& cursor, std::uint16_t opcode, std::int32_t kind, std::uint64_t target,
                            std::uint16_t operand);
    void putBranch(ImageCursor& cursor, BytecodeOp op);
    void resolveBranches(ImageBlock& block);

    std::uint32_t indexOf(const FunctionNode& node) const;
    bool isLastNode(const FunctionNode& node) const;

    LinkerVector<std::uint64_t> loopStarts_;
    LinkerVector<std::uint64_t> loopExits_;
    UsageRecorder context_;
    // Per node of the graph being compiled; records past its node count are
    // left from earlier graphs and never read.
    LinkerVector<NodeRecord> nodeRecords_;
    // The result's component records, in component order.
    LinkerVector<ComponentRecord*> results_;
    std::uint32_t mode_ = 0;
    std::uint8_t usesRandom_ = 0;
    std::uint32_t nextLocal_ = 0;
    // Block position of a branch instruction -> block position of its target.
    LinkerMap<std::uint64_t, std::uint64_t> branchTargets_;
    // Per node of the graph being compiled: setters already emitted and the
    // snapshots of variable reads already emitted.
    LinkerVector<std::uint8_t> emittedSetters_;
    LinkerVector<GetterSnapshot> getterSnapshots_;
    const FunctionGraph* graph_ = nullptr;
};
