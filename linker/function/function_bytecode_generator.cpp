/*
 * Compiles a function graph to stack bytecode, one component of one node at a time. compile walks
 * back from the last node and builds a record per needed component with its dependencies and
 * users, moves values shared by the branches of a Select in front of its jump, emits code depth
 * first, and last turns branch positions into offsets. The order is fixed: emission needs the
 * complete user counts to decide which values go into locals, and the first free local number is
 * known only when every record exists.
 */
#include "linker/function/function_bytecode_generator.h"

#include "linker/function/function_compile_context.h"
#include "linker/image/image_block.h"
#include "linker/image/image_cursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t kOneThirdBits = 0x3EAAAAABu;
constexpr std::uint32_t kOneBits = 0x3F800000u;
constexpr std::uint32_t kTrueWord = 0xFFFFFFFFu;

float floatFromBits(std::uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsFromFloat(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool isMakeVector(FunctionNodeOp op)
{
    return op == FunctionNodeOp::MakeVector || op == FunctionNodeOp::MakeVector14 ||
           op == FunctionNodeOp::MakeVector15;
}

bool isGetVariable(FunctionNodeOp op)
{
    return op == FunctionNodeOp::GetVariable1 || op == FunctionNodeOp::GetVariable2 ||
           op == FunctionNodeOp::GetVariable3;
}

bool isSetVariable(FunctionNodeOp op)
{
    return op == FunctionNodeOp::SetVariable1 || op == FunctionNodeOp::SetVariable2 ||
           op == FunctionNodeOp::SetVariable3;
}

// Variable space (1 to 3) of a variable node.
int variableSpace(FunctionNodeOp op)
{
    switch (op) {
    case FunctionNodeOp::GetVariable1:
    case FunctionNodeOp::SetVariable1:
        return 1;
    case FunctionNodeOp::GetVariable2:
    case FunctionNodeOp::SetVariable2:
        return 2;
    default:
        return 3;
    }
}

// Operations that compile to their dependencies followed by fixed opcodes.
struct SimpleOpRow {
    FunctionNodeOp op;
    BytecodeOp first;
    // A second opcode, or End for none.
    BytecodeOp second;
};

// Comparisons without an opcode of their own are the opposite test followed by Not: a >= b is
// Less, then Not.
constexpr SimpleOpRow kSimpleOps[] = {
    {FunctionNodeOp::Add, BytecodeOp::Add, BytecodeOp::End},
    {FunctionNodeOp::Sub, BytecodeOp::Sub, BytecodeOp::End},
    {FunctionNodeOp::Mul, BytecodeOp::Mul, BytecodeOp::End},
    {FunctionNodeOp::Mod, BytecodeOp::Mod, BytecodeOp::End},
    {FunctionNodeOp::Neg, BytecodeOp::Neg, BytecodeOp::End},
    {FunctionNodeOp::And, BytecodeOp::And, BytecodeOp::End},
    {FunctionNodeOp::Or, BytecodeOp::Or, BytecodeOp::End},
    {FunctionNodeOp::Not, BytecodeOp::Not, BytecodeOp::End},
    {FunctionNodeOp::Equal, BytecodeOp::Equal, BytecodeOp::End},
    {FunctionNodeOp::NotEqual, BytecodeOp::NotEqual, BytecodeOp::End},
    {FunctionNodeOp::Greater, BytecodeOp::Greater, BytecodeOp::End},
    {FunctionNodeOp::GreaterEqual, BytecodeOp::Less, BytecodeOp::Not},
    {FunctionNodeOp::Less, BytecodeOp::Less, BytecodeOp::End},
    {FunctionNodeOp::LessEqual, BytecodeOp::Greater, BytecodeOp::Not},
    {FunctionNodeOp::Abs, BytecodeOp::Abs, BytecodeOp::End},
    {FunctionNodeOp::Floor, BytecodeOp::Floor, BytecodeOp::End},
    {FunctionNodeOp::Ceil, BytecodeOp::Ceil, BytecodeOp::End},
    {FunctionNodeOp::Cos, BytecodeOp::Cos, BytecodeOp::End},
    {FunctionNodeOp::Sin, BytecodeOp::Sin, BytecodeOp::End},
    {FunctionNodeOp::Sqrt, BytecodeOp::Sqrt, BytecodeOp::End},
    {FunctionNodeOp::Ln, BytecodeOp::Ln, BytecodeOp::End},
    {FunctionNodeOp::Exp, BytecodeOp::Exp, BytecodeOp::End},
    {FunctionNodeOp::Exp2, BytecodeOp::Exp2, BytecodeOp::End},
    {FunctionNodeOp::Tan, BytecodeOp::Tan, BytecodeOp::End},
    {FunctionNodeOp::Atan2, BytecodeOp::Atan2, BytecodeOp::End},
    {FunctionNodeOp::Min, BytecodeOp::Min, BytecodeOp::End},
    {FunctionNodeOp::Max, BytecodeOp::Max, BytecodeOp::End},
    {FunctionNodeOp::Random, BytecodeOp::Random, BytecodeOp::End},
    {FunctionNodeOp::Log2, BytecodeOp::Log2, BytecodeOp::End},
    {FunctionNodeOp::Pow, BytecodeOp::Pow, BytecodeOp::End},
};

const SimpleOpRow* findSimpleOp(FunctionNodeOp op)
{
    for (const SimpleOpRow& row : kSimpleOps) {
        if (row.op == op) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

FunctionBytecodeGenerator::FunctionBytecodeGenerator(UsageRecorder context) : context_(context) {}

void FunctionBytecodeGenerator::reset(UsageRecorder context)
{
    // nodeRecords_ is left alone, so its storage serves the next function; compile resets the
    // records it is going to use. The loop marks have to be dropped here because compile does not
    // clear them.
    context_ = context;
    mode_ = 0;
    // Loop marks are kept from a seed part to its main part, never from one
    // function to the next.
    loopStarts_.clear();
    loopExits_.clear();
}

void FunctionBytecodeGenerator::ComponentRecord::reuse()
{
    // Moving the two vectors out, assigning a default record and moving them back resets every
    // other field but keeps the vectors' storage for the next graph. Assigning the default record
    // alone would lose it.
    LinkerVector<ComponentRecord*> keptDependencies = std::move(dependencies);
    LinkerVector<ComponentRecord*> keptUsers = std::move(users);
    *this = ComponentRecord{};
    keptDependencies.clear();
    keptUsers.clear();
    dependencies = std::move(keptDependencies);
    users = std::move(keptUsers);
}

// ---------------------------------------------------------------------------
// Parts

void FunctionBytecodeGenerator::compile(ImageCursor& cursor, const FunctionGraph& graph, bool seed)
{
    // Mode 0 is the main part, 1 a seed part that adds to the seed, 2 a seed part that replaces
    // it. planDependencies, pushConstant and loadInput read the mode, so it must be set before any
    // record is built.
    mode_ = seed ? (context_.context->seedIsAbsolute() ? 2u : 1u) : 0u;
    branchTargets_.clear();
    graph_ = &graph;
    const std::size_t count = graph.nodes.size();
    // The array only grows, and only here: records point at each other, so a resize once the walk
    // has begun would leave those pointers dangling.
    if (nodeRecords_.size() < count) {
        nodeRecords_.resize(count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (ComponentRecord& record : nodeRecords_[i].components) {
            record.reuse();
        }
    }
    // Setters and variable snapshots belong to the graph being compiled.
    emittedSetters_.assign(count, 0);
    getterSnapshots_.assign(count, GetterSnapshot{});
    usesRandom_ = 0;
    nextLocal_ = 0;

    results_.clear();
    if (count != 0) {
        const std::uint32_t last = graph.lastIndex();
        const std::uint32_t n = componentCount(graph.nodes[last].type);
        for (std::uint32_t c = 0; c < n; ++c) {
            ComponentRecord* record = buildDependencies(last, c);
            // The null user stands for the function result. It counts in users.size(), so a
            // computed result component that another value also reads is kept in a local;
            // collectShared skips it.
            record->users.push_back(nullptr);
            results_.push_back(record);
            if (record->takesAll != 0) {
                break; // its code leaves every component on the stack
            }
        }
    }

    std::uint32_t counter = 0;
    for (ComponentRecord* record : results_) {
        hoistShared(record, counter);
    }
    if (mode_ == 0 && usesRandom_ != 0) {
        putOp(cursor, BytecodeOp::InitRandom);
    }
    for (ComponentRecord* record : results_) {
        emit(cursor, record);
    }
    if (mode_ == 0) {
        putOp(cursor, BytecodeOp::End);
    } else {
        putOp(cursor, mode_ == 2 ? BytecodeOp::SetSeed : BytecodeOp::AddSeed);
    }
    resolveBranches(*cursor.block());
    graph_ = nullptr;
}

void FunctionBytecodeGenerator::compileConstantSeed(ImageCursor& cursor)
{
    cursor.reserve(12);
    cursor.put(bytecodeWord(BytecodeOp::PushImmediate));
    cursor.put(context_.context->seedWord());
    cursor.put(bytecodeWord(context_.context->seedIsAbsolute() ? BytecodeOp::SetSeed : BytecodeOp::AddSeed));
}

// ---------------------------------------------------------------------------
// Dependency graph

std::uint32_t FunctionBytecodeGenerator::indexOf(const FunctionNode& node) const
{
    return static_cast<std::uint32_t>(&node - graph_->nodes.data());
}

bool FunctionBytecodeGenerator::isLastNode(const FunctionNode& node) const
{
    return indexOf(node) == graph_->lastIndex();
}

std::uint32_t FunctionBytecodeGenerator::inputComponents(std::int32_t input) const
{
    if (input < 0 || static_cast<std::uint32_t>(input) >= graph_->nodes.size()) {
        return 0;
    }
    return componentCount(graph_->nodes[static_cast<std::uint32_t>(input)].type);
}

FunctionBytecodeGenerator::ComponentRecord* FunctionBytecodeGenerator::buildDependencies(std::uint32_t index,
                                                                                         std::uint32_t component)
{
    // Null is a valid answer that callers record as an operand, and emit turns it into a zero. It
    // covers a component the input's type does not have, such as component 2 of a two-component
    // input.
    if (index >= graph_->nodes.size() || component > 3) {
        return nullptr;
    }
    const FunctionNode& node = graph_->nodes[index];
    if (component >= componentCount(node.type)) {
        return nullptr;
    }
    ComponentRecord& record = nodeRecords_[index].components[component];
    // Each record is filled once, and later requests return it as it is. The walk ends because
    // inputs name earlier nodes, and a component that depends on its own node does so only on
    // component 0.
    if (record.node == nullptr) {
        record.node = &node;
        record.component = component;
        record.dependencies.reserve(node.inputCount);
        addDependencies(record, index);
        if (node.op == FunctionNodeOp::GetVariable3 || node.op == FunctionNodeOp::SetVariable3) {
            // Locals start above every space-3 slot that the node touches; a
            // setter stores all of its components whichever are read.
            const std::uint32_t end = (node.payload[0] & 0xFFFFu) + componentCount(node.type);
            // A three-component setter at slot 4 touches slots 4 to 6, so end is 7 and no local
            // goes below 7.
            nextLocal_ = std::max(nextLocal_, end);
        }
    }
    return &record;
}

FunctionBytecodeGenerator::ComponentRecord* FunctionBytecodeGenerator::dependencyOn(std::int32_t input,
                                                                                    std::uint32_t component)
{
    if (input < 0) {
        return nullptr;
    }
    return buildDependencies(static_cast<std::uint32_t>(input), component);
}

void FunctionBytecodeGenerator::addDependency(ComponentRecord& record, ComponentRecord* dependency)
{
    // A null dependency is stored too, to keep the operand in its place. Users are added once per
    // use, not once per record: a computed x in x times x gets two users, so emit stores it once
    // and loads it for the second operand.
    record.dependencies.push_back(dependency);
    if (dependency != nullptr) {
        dependency->users.push_back(&record);
    }
}

// The walk through input chains recurses, so its frames are kept small (a
// chain's accepted length is bounded by the stack they take): the choice of
// dependencies per operation, with its many locals, is made in a frame of
// its own before the walk goes on.
void FunctionBytecodeGenerator::addDependencies(ComponentRecord& record, std::uint32_t index)
{
    const DependencyPlan plan = planDependencies(record, index);
    for (std::uint32_t i = 0; i < plan.count; ++i) {
        addDependency(record, dependencyOn(plan.inputs[i], plan.components[i]));
    }
}

FunctionBytecodeGenerator::DependencyPlan FunctionBytecodeGenerator::planDependencies(ComponentRecord& record,
                                                                                      std::uint32_t index)
{
    DependencyPlan plan;
    const FunctionNode& node = *record.node;
    const std::uint32_t c = record.component;
    // Inputs must name earlier nodes; anything else reads as absent, so no
    // record can depend on itself.
    std::int32_t in[4];
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::int32_t input = k < node.inputCount ? node.inputs[k] : kFunctionNoInput;
        in[k] = (input >= 0 && static_cast<std::uint32_t>(input) < index) ? input : kFunctionNoInput;
    }
    const auto self = static_cast<std::int32_t>(index);
    // Inputs name earlier nodes, so the walk reaches the last node only as the result. Its
    // instruction may then leave all its values on the stack, since no other operand is waiting
    // for one of them.
    const bool resultTakesAll = mode_ == 0 && index == graph_->lastIndex();

    switch (node.op) {
    case FunctionNodeOp::Constant:
    case FunctionNodeOp::NodeInput:
    case FunctionNodeOp::GraphInput:
    case FunctionNodeOp::GetVariable1:
    case FunctionNodeOp::GetVariable2:
    case FunctionNodeOp::GetVariable3:
    case FunctionNodeOp::Inert10:
    case FunctionNodeOp::Inert25:
        return plan;
    case FunctionNodeOp::SetVariable1:
    case FunctionNodeOp::SetVariable2:
    case FunctionNodeOp::SetVariable3:
        for (std::uint32_t j = 0; j < componentCount(node.type); ++j) {
            plan.add(in[0], j);
        }
        return plan;
    case FunctionNodeOp::Select:
        // The order matters: hoistShared and emitSelect take the first entry as the condition and
        // the last two as the if-true and if-false values, with hoisted values placed between.
        plan.add(in[0], 0);
        plan.add(in[1], c);
        plan.add(in[2], c);
        return plan;
    case FunctionNodeOp::Loop:
        // The values computed ahead of the loop and the exit condition hang on component 0 alone,
        // because emitLoop opens the loop there. The tests read node.inputs, as emitLoop does, so
        // both agree on the list: a condition that names no earlier node becomes a null entry, not
        // a missing one.
        if (c == 0) {
            for (std::uint32_t j = 0; j < inputComponents(in[0]); ++j) {
                plan.add(in[0], j);
            }
            if (node.inputs[1] != kFunctionNoInput) {
                plan.add(in[1], 0);
            }
        }
        if (node.inputs[2] != kFunctionNoInput) {
            plan.add(in[2], c);
        }
        return plan;
    case FunctionNodeOp::Sequence: {
        std::int32_t present[4];
        std::uint32_t count = 0;
        for (std::int32_t input : in) {
            if (input != kFunctionNoInput) {
                present[count++] = input;
            }
        }
        // Every input but the last is evaluated in full for its effects, and only the last
        // supplies the value. With inputs a (two components) and b, component 1 depends on a0, a1
        // and b1.
        for (std::uint32_t i = 0; i + 1 < count; ++i) {
            for (std::uint32_t j = 0; j < inputComponents(present[i]); ++j) {
                plan.add(present[i], j);
            }
        }
        if (count != 0) {
            plan.add(present[count - 1], c);
        }
        return plan;
    }
    case FunctionNodeOp::Swizzle:
        // Two bits per result component name the source component. With 0x1B, component 0 reads
        // 0x1B & 3 = 3 and component 1 reads (0x1B >> 2) & 3 = 2.
        plan.add(in[0], (node.payload[0] >> (2 * c)) & 3u);
        return plan;
    case FunctionNodeOp::Mul: {
        const std::uint32_t k0 = inputComponents(in[0]);
        const std::uint32_t k1 = inputComponents(in[1]);
        const bool both = in[0] != kFunctionNoInput && in[1] != kFunctionNoInput;
        // A one-component factor is spread over a wider one: with sizes 1 and 3, each of the three
        // products takes component 0 of the first input and component c of the second.
        plan.add(in[0], both && k0 == 1 && k1 > 1 ? 0 : c);
        plan.add(in[1], both && k0 > 1 && k1 == 1 ? 0 : c);
        return plan;
    }
    case FunctionNodeOp::Dot:
        if (in[0] == kFunctionNoInput) {
            plan.add(kFunctionNoInput, 0);
            return plan;
        }
        for (std::uint32_t j = 0; j < inputComponents(in[0]); ++j) {
            // The operands alternate, a0 b0 a1 b1, which is the pairing emitDot steps through.
            // Components the second input lacks are null and multiply as zero.
            plan.add(in[0], j);
            plan.add(in[1], j);
        }
        return plan;
    case FunctionNodeOp::Atan2:
    case FunctionNodeOp::SampleGrey:
        plan.add(in[0], 0);
        plan.add(in[0], 1);
        return plan;
    case FunctionNodeOp::FromPolar:
        if (c == 0) {
            plan.add(in[0], 0);
            plan.add(in[1], 0);
            record.takesAll = resultTakesAll ? 1 : 0;
        } else if (c == 1) {
            // One FromPolar instruction yields both values, so component 1 leans on component 0
            // rather than on the inputs. This also makes it count as a user of component 0, which
            // emitFromPolar relies on.
            plan.add(self, 0);
        }
        return plan;
    case FunctionNodeOp::SampleColour:
        if (c == 0) {
            plan.add(in[0], 0);
            plan.add(in[0], 1);
            record.takesAll = resultTakesAll ? 1 : 0;
        } else {
            plan.add(self, 0);
        }
        return plan;
    case FunctionNodeOp::Lerp:
        plan.add(in[0], c);
        plan.add(in[1], c);
        plan.add(in[2], 0);
        return plan;
    case FunctionNodeOp::Random:
        plan.add(in[0], c);
        usesRandom_ = 1;
        return plan;
    default:
        break;
    }
    if (isMakeVector(node.op)) {
        std::uint32_t before = 0;
        for (std::int32_t input : in) {
            if (input == kFunctionNoInput) {
                continue;
            }
            const std::uint32_t span = inputComponents(input);
            // before is the number of components the earlier inputs supply. With inputs of 2 and 1
            // components, c = 2 fails 2 < 2, before becomes 2, and the second input gives its
            // component 2 - 2 = 0.
            if (c < before + span) {
                plan.add(input, c - before);
                return plan;
            }
            before += span;
        }
        plan.add(kFunctionNoInput, 0);
        return plan;
    }
    for (std::uint32_t k = 0; k < node.inputCount && k < 4; ++k) {
        plan.add(in[k], c);
    }
    return plan;
}

// ---------------------------------------------------------------------------
// Hoisting of values shared between the branches of a Select

void FunctionBytecodeGenerator::hoistShared(ComponentRecord* record, std::uint32_t& counter)
{
    if (record == nullptr || record->done != 0) {
        return;
    }
    LinkerVector<ComponentRecord*>& deps = record->dependencies;
    // Only one branch of a Select runs. A value first computed and stored in a local inside one
    // branch would be missing from that local for a user in the other branch or after the Select,
    // so such values are moved ahead of the jump.
    if (record->node->op == FunctionNodeOp::Select && deps.size() >= 3 && deps[deps.size() - 2] != nullptr &&
        deps.back() != nullptr) {
        ComponentRecord* ifTrue = deps[deps.size() - 2];
        ComponentRecord* ifFalse = deps.back();
        LinkerVector<ComponentRecord*> list;
        paintGroup(ifTrue, ++counter);
        // The Select is the direct user of its branch value; giving it the branch's label keeps
        // that use from counting as one from outside.
        record->group = counter;
        collectShared(ifTrue, list);
        paintGroup(ifFalse, ++counter);
        record->group = counter;
        collectShared(ifFalse, list);
        // When both sides are the same value, the Select may be its only user and collectShared
        // finds nothing. Left there, it would be stored to a local in the if-false code and loaded
        // in the if-true code, which runs instead of it.
        if (ifTrue == ifFalse) {
            list.push_back(ifTrue);
        }
        // A value stays collected for the rest of the compile: once an
        // outer Select computes it before its branches, a Select nested in
        // them does not hoist it again.
        LinkerVector<ComponentRecord*> hoisted;
        hoisted.push_back(deps.front());
        for (ComponentRecord* shared : list) {
            if (shared->collected == 0) {
                shared->collected = 1;
                hoisted.push_back(shared);
            }
        }
        hoisted.push_back(ifTrue);
        hoisted.push_back(ifFalse);
        deps = std::move(hoisted);
    }
    for (std::size_t i = 0; i < record->dependencies.size(); ++i) {
        hoistShared(record->dependencies[i], counter);
    }
    record->done = kNone;
}

void FunctionBytecodeGenerator::paintGroup(ComponentRecord* record, std::uint32_t label)
{
    if (record == nullptr) {
        return;
    }
    record->group = label;
    for (ComponentRecord* dependency : record->dependencies) {
        // Stopping at records that already carry the label keeps shared subgraphs from being
        // walked once per path.
        if (dependency != nullptr && dependency->group != label) {
            paintGroup(dependency, label);
        }
    }
}

// Lists every value computed inside one branch that is also used outside it.
void FunctionBytecodeGenerator::collectShared(ComponentRecord* record, LinkerVector<ComponentRecord*>& list)
{
    if (record == nullptr || record->group == 0) {
        return;
    }
    for (ComponentRecord* user : record->users) {
        if (user != nullptr && user->group != record->group) {
            list.push_back(record);
            // The values below are unpainted as well: computing this one ahead of the branches
            // computes them too, so they need no entry of their own.
            record->group = 0;
            for (ComponentRecord* dependency : record->dependencies) {
                if (dependency != nullptr && dependency->group != 0) {
                    paintGroup(dependency, 0);
                }
            }
            return;
        }
    }
    for (ComponentRecord* dependency : record->dependencies) {
        collectShared(dependency, list);
    }
    // Cleared only after the dependencies were visited, because they compare their users' labels
    // with their own and this record is one of those users.
    record->group = 0;
}

// ---------------------------------------------------------------------------
// Emission

void FunctionBytecodeGenerator::emit(ImageCursor& cursor, ComponentRecord* record)
{
    if (record == nullptr) {
        putOp(cursor, BytecodeOp::PushZero);
        return;
    }
    if (record->local != kNone) {
        loadLocal(cursor, record->local);
        return;
    }
    const bool tail = emitOperation(cursor, *record);
    // emitOperation returns false for constants, inputs and filler zeros, which are simply emitted
    // again at each use. Store leaves the value on the stack, so the first use needs no load after
    // it.
    if (tail && record->users.size() > 1) {
        storeInNewLocal(cursor, record->local);
    }
}

void FunctionBytecodeGenerator::emitDependencies(ImageCursor& cursor, ComponentRecord& record)
{
    for (std::size_t i = 0; i < record.dependencies.size(); ++i) {
        emit(cursor, record.dependencies[i]);
    }
}

bool FunctionBytecodeGenerator::emitOperation(ImageCursor& cursor, ComponentRecord& record)
{
    const FunctionNode& node = *record.node;
    const std::uint32_t c = record.component;
    const std::uint32_t p = node.payload[0];
    switch (node.op) {
    case FunctionNodeOp::Constant:
        pushConstant(cursor, node.type, node.payload[c]);
        return false;
    case FunctionNodeOp::NodeInput:
        if (p == 0) {
            loadInput(cursor, record, FunctionCompileContext::kBuiltinInputUid);
        } else {
            // A nonzero payload is itself the slot number, so the operand is final and gets no
            // fix-up.
            putWord(cursor, bytecodeWord(BytecodeOp::Load, static_cast<std::uint16_t>(p + c)));
        }
        return false;
    case FunctionNodeOp::GraphInput:
        loadInput(cursor, record, p);
        return false;
    case FunctionNodeOp::Select:
        emitSelect(cursor, record);
        return true;
    case FunctionNodeOp::Loop:
        emitLoop(cursor, record);
        return true;
    case FunctionNodeOp::Sequence:
        emitSequence(cursor, record);
        return true;
    case FunctionNodeOp::Swizzle:
        emitDependencies(cursor, record);
        return true;
    case FunctionNodeOp::Convert:
        emitDependencies(cursor, record);
        if (FunctionGraph::isIntegerType(node)) {
            putOp(cursor, BytecodeOp::Floor);
        }
        return true;
    case FunctionNodeOp::Div:
        emitDependencies(cursor, record);
        putOp(cursor, BytecodeOp::Div);
        // In the main part integers travel as floats (see pushConstant), so 7 / 2 gives 3.5 and
        // Floor brings it back to 3.
        if (FunctionGraph::isIntegerType(node)) {
            putOp(cursor, BytecodeOp::Floor);
        }
        return true;
    case FunctionNodeOp::Dot:
        emitDot(cursor, record);
        return true;
    case FunctionNodeOp::Lerp:
        // Computes a + (b - a) x t. With a = 2, b = 6 and t = 0.25 the stack goes 2 6, after Over
        // 2 6 2, after Sub 2 4, with t 2 4 0.25, after Mul 2 1, after Add 3.
        emit(cursor, record.dependencies[0]);
        emit(cursor, record.dependencies[1]);
        putOp(cursor, BytecodeOp::Over);
        putOp(cursor, BytecodeOp::Sub);
        emit(cursor, record.dependencies[2]);
        putOp(cursor, BytecodeOp::Mul);
        putOp(cursor, BytecodeOp::Add);
        return true;
    case FunctionNodeOp::FromPolar:
        if (c > 1) {
            pushConstant(cursor, node.type, 0);
            return false;
        }
        emitFromPolar(cursor, record);
        return true;
    case FunctionNodeOp::SampleGrey:
        return emitSampleGrey(cursor, record);
    case FunctionNodeOp::SampleColour:
        return emitSampleColour(cursor, record);
    case FunctionNodeOp::Inert25:
        return true;
    default:
        break;
    }
    if (isGetVariable(node.op)) {
        emitGetVariable(cursor, record);
        return true;
    }
    if (isSetVariable(node.op)) {
        emitSetVariable(cursor, record);
        return true;
    }
    if (isMakeVector(node.op)) {
        emitDependencies(cursor, record);
        return true;
    }
    if (const SimpleOpRow* row = findSimpleOp(node.op)) {
        emitDependencies(cursor, record);
        putOp(cursor, row->first);
        if (row->second != BytecodeOp::End) {
            putOp(cursor, row->second);
        }
        return true;
    }
    // Code 10 and the unused codes: a zero of the node's type.
    pushConstant(cursor, node.type, 0);
    return false;
}

void FunctionBytecodeGenerator::emitVariableLoad(ImageCursor& cursor, FunctionNodeOp op, std::uint16_t slot)
{
    const auto load = static_cast<std::uint16_t>(BytecodeOp::Load);
    // The operand starts at 0 and the fix-up carries the slot. Space 1 goes through allocTempSlot,
    // with 0 here and 1 for a store, while spaces 2 and 3 use the slot as it is and report it to
    // the context.
    switch (variableSpace(op)) {
    case 1:
        putSlotInstruction(cursor, load, BytecodeFixup::Category1, allocTempSlot(context_, 0, slot), 0);
        break;
    case 2:
        putSlotInstruction(cursor, load, BytecodeFixup::Category2, slot, 0);
        context_.context->raiseSlotCount(2, slot);
        break;
    default:
        putSlotInstruction(cursor, load, BytecodeFixup::Category3, slot, 0);
        context_.context->raiseSlotCount(3, slot);
        break;
    }
}

void FunctionBytecodeGenerator::emitVariableStore(ImageCursor& cursor, FunctionNodeOp op, std::uint16_t slot)
{
    const auto store = static_cast<std::uint16_t>(BytecodeOp::Store);
    switch (variableSpace(op)) {
    case 1:
        putSlotInstruction(cursor, store, BytecodeFixup::Category1, allocTempSlot(context_, 1, slot), 0);
        break;
    case 2:
        putSlotInstruction(cursor, store, BytecodeFixup::Category2, slot, 0);
        context_.context->raiseSlotCount(2, slot);
        break;
    default:
        putSlotInstruction(cursor, store, BytecodeFixup::Category3, slot, 0);
        context_.context->raiseSlotCount(3, slot);
        break;
    }
}

// The first emission reads every component once into snapshot locals; later
// uses of the same node load the snapshot, even after a setter wrote the
// variable in between.
void FunctionBytecodeGenerator::emitGetVariable(ImageCursor& cursor, ComponentRecord& record)
{
    const FunctionNode& node = *record.node;
    GetterSnapshot& snapshot = getterSnapshots_[indexOf(node)];
    if (snapshot.taken) {
        loadLocal(cursor, snapshot.locals[record.component]);
        return;
    }
    const std::uint32_t count = componentCount(node.type);
    for (std::uint32_t j = 0; j < count; ++j) {
        // Asked for component 1 of a two-component variable, this gives Load, Store, Pop for
        // component 0 and Load, Store for component 1, so just the wanted value stays on the
        // stack.
        emitVariableLoad(cursor, node.op, static_cast<std::uint16_t>(node.payload[0] + j));
        const std::uint32_t local = nextLocal_++;
        snapshot.locals[j] = static_cast<std::uint16_t>(local);
        putSlotInstruction(cursor, static_cast<std::uint16_t>(BytecodeOp::Store), BytecodeFixup::Category3,
                           snapshot.locals[j], 0);
        context_.context->raiseSlotCount(3, static_cast<std::uint16_t>(local));
        if (j != record.component) {
            putOp(cursor, BytecodeOp::Pop);
        }
    }
    snapshot.taken = true;
}

void FunctionBytecodeGenerator::emitSetVariable(ImageCursor& cursor, ComponentRecord& record)
{
    const FunctionNode& node = *record.node;
    const std::uint32_t index = indexOf(node);
    // The whole variable was written when the first component was emitted. Further components read
    // it back instead of running the dependencies and the writes again.
    if (emittedSetters_[index] != 0) {
        emitVariableLoad(cursor, node.op, static_cast<std::uint16_t>(node.payload[0] + record.component));
        return;
    }
    const std::uint32_t count = componentCount(node.type);
    for (std::uint32_t j = 0; j < count; ++j) {
        emit(cursor, j < record.dependencies.size() ? record.dependencies[j] : nullptr);
        emitVariableStore(cursor, node.op, static_cast<std::uint16_t>(node.payload[0] + j));
        if (j != record.component) {
            putOp(cursor, BytecodeOp::Pop);
        }
    }
    emittedSetters_[index] = 1;
}

// cond, hoisted values (each stored in its local, then popped), JumpIf to the
// if-true code, the if-false code, Jump past the if-true code, if-true code.
void FunctionBytecodeGenerator::emitSelect(ImageCursor& cursor, ComponentRecord& record)
{
    LinkerVector<ComponentRecord*>& deps = record.dependencies;
    const std::size_t count = deps.size();
    emit(cursor, deps[0]);
    // Entries 1 to count - 3 are the hoisted values. The condition stays below them on the stack,
    // and each one is popped again, so JumpIf finds the condition on top.
    for (std::size_t i = 1; i + 2 < count; ++i) {
        emit(cursor, deps[i]);
        // A None-typed value leaves nothing to pop, whereas a null entry pushed a zero.
        if (deps[i] == nullptr || deps[i]->node->type != FunctionValueType::None) {
            putOp(cursor, BytecodeOp::Pop);
        }
    }
    const std::uint64_t jumpIf = cursor.position();
    putBranch(cursor, BytecodeOp::JumpIf);
    emit(cursor, deps[count - 1]);
    const std::uint64_t jump = cursor.position();
    putBranch(cursor, BytecodeOp::Jump);
    // JumpIf lands here, behind the Jump that ends the if-false code. The if-false code comes
    // first because it is what runs when JumpIf does not jump.
    branchTargets_[jumpIf] = cursor.position();
    emit(cursor, deps[count - 2]);
    branchTargets_[jump] = cursor.position();
}

// Component 0 opens the loop: the pre values (popped), LoopBegin and its
// limit, the condition with the exit JumpIf. Every component then computes
// its value; the last one closes the loop with LoopBack and LoopEnd.
void FunctionBytecodeGenerator::emitLoop(ImageCursor& cursor, ComponentRecord& record)
{
    const FunctionNode& node = *record.node;
    const LinkerVector<ComponentRecord*>& deps = record.dependencies;
    std::size_t next = 0;
    if (record.component == 0) {
        const std::uint32_t index = indexOf(node);
        // The same test planDependencies applies to inputs. The two must agree, because preValues
        // says how many leading dependencies are pre values; the entry after them is the condition
        // or the loop value.
        const std::int32_t pre = node.inputs[0] >= 0 && static_cast<std::uint32_t>(node.inputs[0]) < index
                                     ? node.inputs[0]
                                     : kFunctionNoInput;
        const std::uint32_t preValues = inputComponents(pre);
        for (std::uint32_t i = 0; i < preValues && next < deps.size(); ++i, ++next) {
            emit(cursor, deps[next]);
            if (deps[next] == nullptr || deps[next]->node->type != FunctionValueType::None) {
                putOp(cursor, BytecodeOp::Pop);
            }
        }
        cursor.reserve(8);
        cursor.put(bytecodeWord(BytecodeOp::LoopBegin));
        cursor.put(node.payload[0]);
        // Recorded after the limit word, so LoopBack returns to the condition and not to
        // LoopBegin.
        loopStarts_.push_back(cursor.position());
        std::uint64_t exit = kNone;
        if (node.inputs[1] != kFunctionNoInput && next < deps.size()) {
            emit(cursor, deps[next++]);
            exit = cursor.position();
            putBranch(cursor, BytecodeOp::JumpIf);
        }
        // Pushed even without a condition, as kNone, to keep loopExits_ as deep as loopStarts_;
        // the closing component pops both.
        loopExits_.push_back(exit);
    }
    // Exactly one value per component, zero when the loop has none for it.
    emit(cursor, next < deps.size() ? deps[next] : nullptr);

    // The last component of the type closes the loop, so a one-component loop opens and closes in
    // a single call. The marks form a stack since a loop's value can itself contain a loop.
    if (record.component + 1 == componentCount(node.type) && !loopStarts_.empty()) {
        const std::uint64_t back = cursor.position();
        putBranch(cursor, BytecodeOp::LoopBack);
        branchTargets_[back] = loopStarts_.back();
        loopStarts_.pop_back();
        const std::uint64_t exit = loopExits_.back();
        loopExits_.pop_back();
        if (exit != kNone) {
            // The exit jump lands on LoopEnd itself, so leaving by the condition also runs
            // LoopEnd.
            branchTargets_[exit] = cursor.position();
        }
        putOp(cursor, BytecodeOp::LoopEnd);
    }
}

void FunctionBytecodeGenerator::emitSequence(ImageCursor& cursor, ComponentRecord& record)
{
    const LinkerVector<ComponentRecord*>& deps = record.dependencies;
    if (deps.empty()) {
        emit(cursor, nullptr);
        return;
    }
    for (std::size_t i = 0; i + 1 < deps.size(); ++i) {
        ComponentRecord* dependency = deps[i];
        // A value with a local was computed earlier, so its effects have been emitted and emitting
        // it again would only load and pop it. A null entry has no effects either.
        if (dependency != nullptr && dependency->local == kNone) {
            emit(cursor, dependency);
            if (dependency->node->type != FunctionValueType::None) {
                putOp(cursor, BytecodeOp::Pop);
            }
        }
    }
    emit(cursor, deps.back());
}

void FunctionBytecodeGenerator::emitDot(ImageCursor& cursor, ComponentRecord& record)
{
    const LinkerVector<ComponentRecord*>& deps = record.dependencies;
    if (deps.size() < 2) {
        emit(cursor, deps.empty() ? nullptr : deps[0]);
        return;
    }
    for (std::size_t i = 0; i + 1 < deps.size(); i += 2) {
        emit(cursor, deps[i]);
        emit(cursor, deps[i + 1]);
        putOp(cursor, BytecodeOp::Mul);
        // For (1, 2) and (3, 4), the first pair leaves 3, the second leaves 8 above it, and Add
        // gives 11. The first product has nothing to be added to.
        if (i != 0) {
            putOp(cursor, BytecodeOp::Add);
        }
    }
}

// FromPolar leaves both components; component 1 is kept in a local unless the
// node is the result and both stay on the stack.
void FunctionBytecodeGenerator::emitFromPolar(ImageCursor& cursor, ComponentRecord& record)
{
    if (record.component == 0) {
        emitDependencies(cursor, record);
        putOp(cursor, BytecodeOp::FromPolar);
        if (record.takesAll == 0) {
            // Component 1 lies on top of component 0, so it is stored and popped, and component 0
            // remains as the value.
            storeInNewLocal(cursor, record.extraLocal);
            putOp(cursor, BytecodeOp::Pop);
        }
        return;
    }
    ComponentRecord* first = record.dependencies[0];
    // Component 1 is itself a user of component 0. Had component 0 been emitted for another use,
    // it would have two users and so a local; no local means it is still to be emitted, and doing
    // so fills extraLocal.
    if (first->local == kNone) {
        emit(cursor, first);
        putOp(cursor, BytecodeOp::Pop);
    }
    loadLocal(cursor, first->extraLocal);
}

bool FunctionBytecodeGenerator::emitSampleGrey(ImageCursor& cursor, ComponentRecord& record)
{
    if (record.component != 0) {
        // A grey sample has one value; further components read as zero.
        pushConstant(cursor, record.node->type, 0);
        return false;
    }
    bool colour = false;
    if (!emitSample(cursor, record, colour)) {
        return false;
    }
    if (colour) {
        // The stack holds r g b a with alpha on top: alpha is dropped and the mean is (r + g + b)
        // x 1/3.
        putOp(cursor, BytecodeOp::Pop);
        putOp(cursor, BytecodeOp::Add);
        putOp(cursor, BytecodeOp::Add);
        pushConstant(cursor, record.node->type, kOneThirdBits);
        putOp(cursor, BytecodeOp::Mul);
    }
    return true;
}

// Component 0 samples and keeps the further components in locals (alpha,
// blue, green of a colour image; the single value of a one-channel image);
// red stays on the stack. A one-channel image gives alpha 1.0, except when the
// sample is the result, whose four values are then all the sample.
bool FunctionBytecodeGenerator::emitSampleColour(ImageCursor& cursor, ComponentRecord& record)
{
    bool colour = false;
    if (!emitSample(cursor, record, colour)) {
        return false;
    }
    if (record.component == 0) {
        if (record.takesAll != 0) {
            if (!colour) {
                putOp(cursor, BytecodeOp::Dup);
                putOp(cursor, BytecodeOp::Dup);
                putOp(cursor, BytecodeOp::Dup);
            }
            return true;
        }
        if (!colour) {
            // The Store and Pop below take one value off, so a grey sample is doubled first to
            // leave component 0 behind.
            putOp(cursor, BytecodeOp::Dup);
        }
        // From the top down, alpha, blue and green go into three consecutive locals starting at
        // extraLocal, so component c sits at extraLocal + (3 - c): green, c = 1, is at extraLocal
        // + 2.
        storeInNewLocal(cursor, record.extraLocal);
        putOp(cursor, BytecodeOp::Pop);
        if (colour) {
            for (int i = 0; i < 2; ++i) {
                std::uint32_t local = kNone;
                storeInNewLocal(cursor, local);
                putOp(cursor, BytecodeOp::Pop);
            }
        }
        return true;
    }
    const std::uint32_t c = record.component;
    if (!colour && c == 3) {
        pushConstant(cursor, record.node->type, kOneBits);
        return true;
    }
    ComponentRecord* first = record.dependencies[0];
    if (first->local == kNone) {
        emit(cursor, first);
        // Emitting component 0 leaves red on the stack. For a colour image it is replaced by the
        // wanted local; for a one-channel image it is already the value asked for.
        if (colour) {
            putOp(cursor, BytecodeOp::Pop);
            loadLocal(cursor, first->extraLocal + (3 - c));
        }
        return true;
    }
    loadLocal(cursor, colour ? first->extraLocal + (3 - c) : first->extraLocal);
    return true;
}

bool FunctionBytecodeGenerator::emitSample(ImageCursor& cursor, ComponentRecord& record, bool& colour)
{
    const FunctionNode& node = *record.node;
    FunctionCompileContext& context = *context_.context;
    const std::uint32_t texture = node.payload[0] & 0xFFFFu;
    // A texture number out of range gives a zero, and false tells the callers that the value is
    // complete, so they add no code after it.
    if (texture >= context.textureCount()) {
        pushConstant(cursor, node.type, 0);
        return false;
    }
    colour = context.textureIsColour(texture);
    if (record.component != 0) {
        return true;
    }
    emitDependencies(cursor, record);
    // SampleRgba is SampleMono + 1, so a colour image gives 44 + 1 = 45, and with the mode bit
    // 0x2D + 0x100 = 0x12D.
    const auto opcode = static_cast<std::uint16_t>(static_cast<std::uint16_t>(BytecodeOp::SampleMono) +
                                                   (colour ? 1u : 0u) +
                                                   ((node.payload[1] & 1u) != 0 ? kBytecodeSamplingModeBit : 0u));
    putWord(cursor, bytecodeWord(opcode, static_cast<std::uint16_t>(context.denseIndex(texture))));
    return true;
}

void FunctionBytecodeGenerator::storeInNewLocal(ImageCursor& cursor, std::uint32_t& local)
{
    context_.context->raiseSlotCount(3, static_cast<std::uint16_t>(nextLocal_));
    local = nextLocal_++;
    putSlotInstruction(cursor, static_cast<std::uint16_t>(BytecodeOp::Store), BytecodeFixup::Category3, local, 0);
}

void FunctionBytecodeGenerator::loadLocal(ImageCursor& cursor, std::uint32_t local)
{
    putSlotInstruction(cursor, static_cast<std::uint16_t>(BytecodeOp::Load), BytecodeFixup::Category3, local, 0);
}

// ---------------------------------------------------------------------------
// Values and words

void FunctionBytecodeGenerator::pushConstant(ImageCursor& cursor, FunctionValueType type, std::uint32_t word)
{
    const auto code = static_cast<std::uint32_t>(type);
    if (type == FunctionValueType::Bool) {
        const float value = floatFromBits(word);
        // A Bool payload is read as a float: any value but zero, NaN included, becomes all ones.
        const bool truth = value != 0.0f || std::isnan(value);
        cursor.reserve(8);
        cursor.put(bytecodeWord(BytecodeOp::PushImmediate));
        cursor.put(truth ? kTrueWord : 0u);
        return;
    }
    if (isIntegerTypeCode(code)) {
        // A seed part keeps integer words as they are, while the main part computes in floats.
        // There the word 0xFFFFFFFF becomes -1.0 for a signed type and 4294967296.0, the nearest
        // float, for UInt.
        if (mode_ != 0) {
            cursor.reserve(8);
            cursor.put(bytecodeWord(BytecodeOp::PushImmediate));
            cursor.put(word);
            return;
        }
        const float value = type == FunctionValueType::UInt ? static_cast<float>(word)
                                                            : static_cast<float>(static_cast<std::int32_t>(word));
        pushFloatBits(cursor, bitsFromFloat(value));
        return;
    }
    if (code >= 4 && code <= 7) {
        pushFloatBits(cursor, word);
    }
}

void FunctionBytecodeGenerator::pushFloatBits(ImageCursor& cursor, std::uint32_t bits)
{
    const float value = floatFromBits(bits);
    // Zero and one have one-word opcodes; anything else takes two words. The comparison is on
    // floats, so -0.0 also becomes PushZero, while NaN compares unequal and goes out as an
    // immediate.
    if (value == 0.0f) {
        putOp(cursor, BytecodeOp::PushZero);
    } else if (value == 1.0f) {
        putOp(cursor, BytecodeOp::PushOne);
    } else {
        cursor.reserve(8);
        cursor.put(bytecodeWord(BytecodeOp::PushImmediate));
        cursor.put(bits);
    }
}

// A graph input: its folded value when resolved at link time, else a load of
// its slot (recorded in the usage lists).
void FunctionBytecodeGenerator::loadInput(ImageCursor& cursor, ComponentRecord& record, std::uint32_t uid)
{
    FunctionCompileContext& context = *context_.context;
    const std::uint32_t renamed = context.remapInputUid(uid);
    const FunctionNode& node = *record.node;
    // A non-null result points at the input's resolved words, so no slot is read and the input is
    // not added to the usage list.
    if (const std::uint32_t* value = context.useInput(renamed)) {
        pushConstant(cursor, node.type, value[record.component]);
        return;
    }
    pushBackUnlessLast(context_.usage->inputUids, renamed);
    BytecodeOp op = BytecodeOp::Load;
    if (node.type == FunctionValueType::Bool) {
        op = BytecodeOp::LoadBool;
    } else if (FunctionGraph::isIntegerType(node) && mode_ == 0) {
        op = BytecodeOp::LoadInteger;
    }
    // The operand holds the component and the fix-up adds the input's slot: component 2 of an
    // input at slot 8 becomes 10.
    putSlotInstruction(cursor, static_cast<std::uint16_t>(op), BytecodeFixup::InputSlot, renamed,
                       static_cast<std::uint16_t>(record.component));
}

void FunctionBytecodeGenerator::putOp(ImageCursor& cursor, BytecodeOp op)
{
    putWord(cursor, bytecodeWord(op));
}

void FunctionBytecodeGenerator::putWord(ImageCursor& cursor, std::uint32_t word)
{
    cursor.reserve(4);
    cursor.put(word);
}

// u16 opcode, the fix-up at the operand's position, u16 operand.
void FunctionBytecodeGenerator::putSlotInstruction(ImageCursor& cursor, std::uint16_t opcode, std::int32_t kind,
                                                   std::uint64_t target, std::uint16_t operand)
{
    cursor.reserve(4);
    cursor.put(opcode);
    cursor.addFixup(kind, target);
    cursor.put(operand);
}

void FunctionBytecodeGenerator::putBranch(ImageCursor& cursor, BytecodeOp op)
{
    const std::uint64_t position = cursor.position();
    cursor.reserve(4);
    cursor.put(static_cast<std::uint16_t>(op));
    // Carries the branch's own position, not where it goes: for a forward jump the target is not
    // known yet and is looked up in branchTargets_ later.
    cursor.addFixup(BytecodeFixup::Branch, position);
    cursor.put(std::uint16_t{0});
}

// Replaces every branch fix-up of the block by its word offset.
void FunctionBytecodeGenerator::resolveBranches(ImageBlock& block)
{
    ImageCursor patch;
    patch.attach(block);
    std::vector<ImageFixup>& fixups = block.fixups;
    std::size_t i = 0;
    while (i < fixups.size()) {
        const ImageFixup fixup = fixups[i];
        if (fixup.kind != BytecodeFixup::Branch) {
            ++i;
            continue;
        }
        const std::uint64_t target = branchTargets_[fixup.target];
        if (patch.isBound()) {
            patch.setPosition(fixup.offset);
            // A branch at 20 with target 32 spans 12 bytes or 3 words, less the branch itself
            // gives 2. Backwards, from 40 to 24, the operand is -5.
            patch.put(bytecodeBranchOffset(fixup.target, target));
        }
        // Filling the gap with the last entry costs the list its order. i stays put, because the
        // moved entry has not been looked at yet.
        fixups[i] = fixups.back();
        fixups.pop_back();
    }
    patch.detach();
}
