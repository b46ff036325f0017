/*
 * Translates an IR program into a SPIR-V fragment shader and wraps it in the shader blob written
 * through the image cursor. The constructor lays out the uniforms, writes the declarations and
 * opens the function; emit then takes the instructions in program order, and finish closes the
 * function and writes the blob. Within a block, results stay as SSA values recorded per register,
 * and they pass through Function variables only where control flow starts a new block. Constants,
 * types and variables can still be added while the body is written, because each goes to its own
 * module section.
 */
#include "linker/codegen/spirv/spirv_writer.h"

#include "linker/codegen/shader/shader_ir.h"
#include "linker/codegen/shader/shader_blob_header.h"
#include "linker/codegen/shader/shader_value_type.h"
#include "linker/function/ir_program.h"
#include "linker/function/program_constant_rows.h"
#include "linker/image/image_cursor.h"

#include <spirv/unified1/GLSL.std.450.h>
#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <iterator>

namespace {

using spv::Op;

constexpr std::uint32_t op(Op code) { return static_cast<std::uint32_t>(code); }
template <class E>
constexpr std::uint32_t word(E value)
{
    return static_cast<std::uint32_t>(value);
}

// The major number sits in bits 16 to 23 and the minor in bits 8 to 15, so this is SPIR-V 1.2. The
// float controls extension and the widened select condition below are needed because the version
// is under 1.4.
constexpr std::uint32_t kVersion12 = 0x00010200;
constexpr std::uint32_t kGenerator = 0x00C0FFEE;
// Two bits per lane, lowest lane first: 0xE4 is 11 10 01 00 in binary, so lane i selects component
// i.
constexpr std::uint32_t kIdentity = 0xE4;

// Float and unspecified values are floats here; booleans and integers keep
// their own code.
std::uint32_t concrete(std::uint32_t type) { return type == ShaderType::None ? ShaderType::Float : type; }

// Only the first count selectors matter: 0xF4 selects 0, 1, 3, 3, which is the identity for two
// lanes but not for three.
bool isIdentityOn(std::uint32_t swizzle, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        if (swizzleSelector(swizzle, i) != i) {
            return false;
        }
    }
    return true;
}

// Alignment of a uniform member of count components.
std::uint32_t memberAlignment(std::uint32_t count) { return count == 1 ? 4 : count == 2 ? 8 : 16; }

} // namespace

// The frame's constructor finalizes the symbol table, so the layout below works on final slots.
// The three steps keep their order: the head declares the members the layout found, and the scan
// adds constants to the Global section after the types they name.
SpirvWriter::SpirvWriter(const void*, ImageCursor& cursor, const GeneratedProgramInfo& record, IrProgram& program)
    : cursor_(cursor), program_(program), module_(kVersion12, kGenerator, kFirstFreeId),
      frame_(cursor, record, program)
{
    // Registers come first and the variable temporaries after them, so a variable's entry is
    // registerCount plus its slot index.
    temporaries_.resize(std::size_t{frame_.registerCount} + frame_.variableTemps);

    layOutUniforms();
    writeModuleHead();
    scanConstants();

    // The function: its first block, the coordinate, the output cleared.
    module_.add(SpirvSection::FunctionHead, op(Op::OpFunction), {kVoid, kMain, 0, kMainType});
    module_.add(SpirvSection::FunctionHead, op(Op::OpLabel), {kMainLabel});
    // The coordinate is loaded once, in the entry block. That block dominates all later ones, so
    // loaded() can name kCoordinate from inside a loop without loading it again.
    module_.add(SpirvSection::FunctionBody, op(Op::OpLoad), {kVec2, kCoordinate, kCoordinateInput});
    // The output starts as a constant with no variable behind it. Lanes that no store writes keep
    // this zero.
    output_ = replicatedConstant(ShaderType::Float, 4, 0);
}

// Fills members_ with offset, type and component count, and records where each group begins. A
// member's index in the block is its group's base plus its slot or symbol index, which is how
// loaded() finds it, so the order of the groups here must match the bases used there.
void SpirvWriter::layOutUniforms()
{
    const SymbolTable& symbols = program_.symbols;
    if (frame_.usesSeed != 0) {
        members_.push_back({0, ShaderType::Uint, 1});
    }
    std::uint32_t offset = frame_.usesSeed != 0 ? 4 : 0;
    const auto addMember = [&](std::uint32_t type, std::uint32_t count) {
        count = std::clamp<std::uint32_t>(count, 1, 4);
        // Rounds up to a power-of-two alignment. With the seed at 0, a three-component member
        // moves from 4 to 16 and ends at 28; a scalar after it fits at 28, and a pair then goes to
        // 32.
        offset = (offset + memberAlignment(count) - 1) & ~(memberAlignment(count) - 1);
        members_.push_back({offset, type, count});
        offset += 4 * count;
    };
    const auto addRow = [&](const SlotRow& row) {
        for (const SlotWord* slot : uniformSlotsInIndexOrder(row)) {
            addMember(slot->typeCode, slot->components);
        }
    };
    // The seed, when used, is member 0, so the first group starts at 1 and otherwise at 0.
    sectionBase_[0] = frame_.usesSeed;
    addRow(symbols.rows[0]);
    sectionBase_[1] = static_cast<std::uint32_t>(members_.size());
    for (const Symbol& symbol : symbols.list) {
        addMember(symbol.typeCode, symbol.components);
    }
    sectionBase_[2] = static_cast<std::uint32_t>(members_.size());
    addRow(symbols.rows[1]);
    sectionBase_[3] = static_cast<std::uint32_t>(members_.size());
    addRow(symbols.rows[2]);
    // The size is the end of the last member, without rounding up: a seed followed by one
    // three-component member gives 28.
    blockSize_ = members_.empty() ? 0 : offset;
    hasUniforms_ = !members_.empty();
}

// Writes everything that precedes the function. Ids such as kMain and kOutput are fixed constants,
// so decorations and the entry point can name them before they are declared; texture and sampler
// ids are allocated here and declared further down in the Global section.
void SpirvWriter::writeModuleHead()
{
    auto& m = module_;
    // This capability comes with the extension named below, and the matching execution mode
    // applies it to 32-bit floats. It obliges the driver to preserve NaN, infinities and signed
    // zero, which matters because boolean masks read as floats are NaN bit patterns.
    m.add(SpirvSection::Capability, op(Op::OpCapability), {word(spv::Capability::SignedZeroInfNanPreserve)});
    m.add(SpirvSection::Capability, op(Op::OpCapability), {word(spv::Capability::Shader)});
    m.addWithString(SpirvSection::Extension, op(Op::OpExtension), {}, "SPV_KHR_float_controls");
    m.addWithString(SpirvSection::ExtInstImport, op(Op::OpExtInstImport), {kGlslStd450}, "GLSL.std.450");
    m.add(SpirvSection::MemoryModel, op(Op::OpMemoryModel),
          {word(spv::AddressingModel::Logical), word(spv::MemoryModel::GLSL450)});
    // The trailing ids are the entry point's interface: the Input and Output variables have to be
    // listed there. Before SPIR-V 1.4 uniforms and textures are not part of that list.
    m.addWithString(SpirvSection::EntryPoint, op(Op::OpEntryPoint), {word(spv::ExecutionModel::Fragment), kMain},
                    "main", {kOutput, kCoordinateInput});
    m.add(SpirvSection::ExecutionMode, op(Op::OpExecutionMode), {kMain, word(spv::ExecutionMode::OriginUpperLeft)});
    m.add(SpirvSection::ExecutionMode, op(Op::OpExecutionMode),
          {kMain, word(spv::ExecutionMode::SignedZeroInfNanPreserve), 32});
    m.addWithString(SpirvSection::DebugName, op(Op::OpName), {kMain}, "main");
    m.addWithString(SpirvSection::DebugName, op(Op::OpName), {kOutput}, "ocolor0");
    if (hasUniforms_) {
        m.addWithString(SpirvSection::DebugName, op(Op::OpName), {kUniformBlock}, "pfx_sl_ubo");
    }

    const auto decorate = [&](std::uint32_t id, spv::Decoration decoration, std::uint32_t value) {
        m.add(SpirvSection::Annotation, op(Op::OpDecorate), {id, word(decoration), value});
    };
    decorate(kOutput, spv::Decoration::Location, 0);
    decorate(kCoordinateInput, spv::Decoration::Location, 1);
    // Texture i takes binding i in set 0. Its id is kept so that the OpVariable below and
    // writeSample use the same one.
    for (std::uint32_t i = 0; i < frame_.textureCount; ++i) {
        const std::uint32_t id = m.allocateId();
        textureVariables_.push_back(id);
        decorate(id, spv::Decoration::DescriptorSet, 0);
        decorate(id, spv::Decoration::Binding, i);
    }
    // Makes the id and decorations for each sampler state named in the flags. The flags have to
    // name the states that samples use, since the variables themselves are declared once, later in
    // this method.
    for (std::uint32_t state = 0; state < 4; ++state) {
        if ((frame_.flags & CodeGenFlag::SamplerStateBase << state) != 0) {
            samplerVariable(state);
        }
    }
    if (hasUniforms_) {
        // Block takes no value, so it cannot go through decorate, which writes one. The member
        // offsets come from layOutUniforms and have to be given explicitly, because SPIR-V does
        // not derive a layout from the types.
        m.add(SpirvSection::Annotation, op(Op::OpDecorate), {kUniformBlock, word(spv::Decoration::Block)});
        for (std::uint32_t j = 0; j < members_.size(); ++j) {
            m.add(SpirvSection::Annotation, op(Op::OpMemberDecorate),
                  {kUniformBlock, j, word(spv::Decoration::Offset), members_[j].offset});
        }
        decorate(kUniforms, spv::Decoration::DescriptorSet, 1);
        decorate(kUniforms, spv::Decoration::Binding, 0);
    }

    // Fixed types: void, float and its vectors with their Function and
    // Uniform pointers, the Input and Output pointers, the unsigned types
    // likewise, bool and its pointer, the function type, image, sampled
    // image and sampler.
    const auto type = [&](Op code, std::initializer_list<std::uint32_t> operands) {
        m.add(SpirvSection::Global, op(code), operands);
    };
    // Each numeric type owns three ids in a row: the type, its Function pointer and its Uniform
    // pointer. The vector of n components is therefore at base + 3 * (n - 1), and typeId and
    // member() compute ids from this spacing.
    const auto pointers = [&](std::uint32_t base) {
        type(Op::OpTypePointer, {base + 1, word(spv::StorageClass::Function), base});
        type(Op::OpTypePointer, {base + 2, word(spv::StorageClass::Uniform), base});
    };
    type(Op::OpTypeVoid, {kVoid});
    type(Op::OpTypeFloat, {kFloat, 32});
    pointers(kFloat);
    for (std::uint32_t n = 2; n <= 4; ++n) {
        type(Op::OpTypeVector, {kFloat + 3 * (n - 1), kFloat, n});
        pointers(kFloat + 3 * (n - 1));
    }
    // These pointers refer to vector types, so they follow the loop above: SPIR-V wants a type
    // declared before another type uses it.
    type(Op::OpTypePointer, {kCoordinatePointer, word(spv::StorageClass::Input), kVec2});
    type(Op::OpTypePointer, {kOutputPointer, word(spv::StorageClass::Output), kVec4});
    type(Op::OpTypeInt, {kUint, 32, 0});
    pointers(kUint);
    for (std::uint32_t n = 2; n <= 4; ++n) {
        type(Op::OpTypeVector, {kUint + 3 * (n - 1), kUint, n});
        pointers(kUint + 3 * (n - 1));
    }
    type(Op::OpTypeBool, {kBool});
    type(Op::OpTypePointer, {kBoolFunctionPointer, word(spv::StorageClass::Function), kBool});
    type(Op::OpTypeFunction, {kMainType, kVoid});
    // The four numbers after the dimension mean no depth comparison, not arrayed, not
    // multisampled, and used together with a sampler.
    type(Op::OpTypeImage, {kImage, kFloat, word(spv::Dim::Dim2D), 0, 0, 0, 1, word(spv::ImageFormat::Unknown)});
    type(Op::OpTypePointer, {kImagePointer, word(spv::StorageClass::UniformConstant), kImage});
    type(Op::OpTypeSampledImage, {kSampledImage, kImage});
    type(Op::OpTypeSampler, {kSampler});
    type(Op::OpTypePointer, {kSamplerPointer, word(spv::StorageClass::UniformConstant), kSampler});

    if (hasUniforms_) {
        // An access chain picks a struct member by a constant, so each index gets its constant
        // here and member() later finds it in the map.
        for (std::uint32_t j = 0; j < members_.size(); ++j) {
            uintConstant(j);
        }
        std::vector<std::uint32_t> structure = {kUniformBlock};
        for (const Member& member : members_) {
            // Booleans are stored as unsigned integers, since a SPIR-V bool has no defined memory
            // layout and cannot sit in a uniform block. member() turns them back after the load.
            structure.push_back(typeId(member.type == ShaderType::Float || member.type == ShaderType::None
                                           ? ShaderType::Float
                                           : ShaderType::Uint,
                                       member.count));
        }
        m.add(SpirvSection::Global, op(Op::OpTypeStruct), structure);
        type(Op::OpTypePointer, {kUniformBlockPointer, word(spv::StorageClass::Uniform), kUniformBlock});
        type(Op::OpVariable, {kUniformBlockPointer, kUniforms, word(spv::StorageClass::Uniform)});
    }
    type(Op::OpVariable, {kOutputPointer, kOutput, word(spv::StorageClass::Output)});
    type(Op::OpVariable, {kCoordinatePointer, kCoordinateInput, word(spv::StorageClass::Input)});
    for (std::uint32_t id : textureVariables_) {
        type(Op::OpVariable, {kImagePointer, id, word(spv::StorageClass::UniformConstant)});
    }
    for (std::uint32_t state = 0; state < 4; ++state) {
        // A zero id marks a state that was not requested, so that state gets no variable.
        if (samplerVariables_[state] != 0) {
            type(Op::OpVariable, {kSamplerPointer, samplerVariables_[state], word(spv::StorageClass::UniformConstant)});
        }
    }
    // These serve the cleared output, the bool masks and the tests against zero made in coerce.
    // Later requests for the same values return these ids.
    floatConstant(0);
    uintConstant(0);
    uintConstant(0xFFFFFFFF);
    scalarConstant(ShaderType::Bool, 0);
    scalarConstant(ShaderType::Bool, 1);
}

// Constants the program loads are declared up front, in program order, so
// their ids come before the function's.
void SpirvWriter::scanConstants()
{
    // Other load kinds are read from uniforms or temporaries and have no constant to declare. This
    // pass only fills the maps and writes no function code, so a value it does not cover is still
    // created on demand.
    for (const IrInstruction& instruction : program_.instructions) {
        const std::uint32_t type = slotFlagToCode(instruction.flags);
        switch (irOpOf(instruction.op)) {
        case IrOp::Load: {
            const std::uint32_t kind = irKindOf(instruction.flags);
            if (kind != IrKind::Fixed && kind != IrKind::Pool && kind != IrKind::RandomPair) {
                break;
            }
            // Only the first word is prepared. When the lanes differ, constantValue creates the
            // others as they are needed.
            const std::uint32_t value =
                kind == IrKind::RandomPair ? randomPairWord(instruction.imm) : constantWords(program_, instruction)[0];
            // An unspecified type may be read either way later, so the value gets both a float and
            // an unsigned constant; a boolean load gets neither.
            if (type == ShaderType::Float || type == ShaderType::None) {
                floatConstant(value);
            }
            if (type == ShaderType::Uint || type == ShaderType::None) {
                uintConstant(value);
            }
            break;
        }
        case IrOp::ShlImm:
        case IrOp::ShrImm:
            uintConstant(instruction.imm);
            break;
        case IrOp::LoopBegin:
            // Reserves the loop's labels now; emit finds them again under the same imm.
            loop(instruction.imm);
            break;
        default:
            break;
        }
    }
}

// Turns a type and a width into an id without a lookup, except for boolean vectors. A count of 0
// is treated as 1 and one above 4 as 4, so the arithmetic stays within the declared types; kUint
// with count 3 gives kUint + 6.
std::uint32_t SpirvWriter::typeId(std::uint32_t type, std::uint32_t count)
{
    count = std::clamp<std::uint32_t>(count, 1, 4);
    switch (concrete(type)) {
    case ShaderType::Bool:
        return count == 1 ? std::uint32_t{kBool} : boolVectorType(count);
    case ShaderType::Uint:
        return kUint + 3 * (count - 1);
    default:
        return kFloat + 3 * (count - 1);
    }
}

// Boolean vectors carry comparisons and select conditions of wider
// instructions; they are made when first needed.
std::uint32_t SpirvWriter::boolVectorType(std::uint32_t count)
{
    if (boolVectorTypes_[count] == 0) {
        boolVectorTypes_[count] = module_.allocateId();
        module_.add(SpirvSection::Global, op(Op::OpTypeVector), {boolVectorTypes_[count], kBool, count});
    }
    return boolVectorTypes_[count];
}

// Keyed by the bit pattern, not by float value, so 0x00000000 and 0x80000000 stay separate
// constants and a NaN can be found again, which comparing floats would not allow.
std::uint32_t SpirvWriter::floatConstant(std::uint32_t bits)
{
    // A new entry holds 0 only until the id is allocated on the next lines; a hit returns the
    // earlier id and adds nothing to the module.
    auto [it, inserted] = floatConstants_.try_emplace(bits, 0);
    if (inserted) {
        it->second = module_.allocateId();
        module_.add(SpirvSection::Global, op(Op::OpConstant), {kFloat, it->second, bits});
    }
    return it->second;
}

std::uint32_t SpirvWriter::uintConstant(std::uint32_t value)
{
    auto [it, inserted] = uintConstants_.try_emplace(value, 0);
    if (inserted) {
        it->second = module_.allocateId();
        module_.add(SpirvSection::Global, op(Op::OpConstant), {kUint, it->second, value});
    }
    return it->second;
}

// One scalar constant of the given type from a raw word. For booleans each nonzero word is true,
// so 1 and 0xFFFFFFFF share one id; for floats the word is taken as the bits, so 0x3F800000 is
// 1.0.
std::uint32_t SpirvWriter::scalarConstant(std::uint32_t type, std::uint32_t value)
{
    switch (concrete(type)) {
    case ShaderType::Bool: {
        const bool truth = value != 0;
        std::uint32_t& id = boolConstants_[truth ? 1 : 0];
        if (id == 0) {
            id = module_.allocateId();
            module_.add(SpirvSection::Global, op(truth ? Op::OpConstantTrue : Op::OpConstantFalse), {kBool, id});
        }
        return id;
    }
    case ShaderType::Uint:
        return uintConstant(value);
    default:
        return floatConstant(value);
    }
}

// Returns a scalar constant or a vector built from scalar ones. The words are raw bits under the
// given type and must hold at least count entries, with one read even when count is 1.
SpirvWriter::Value SpirvWriter::constantValue(std::uint32_t type, std::uint32_t count, const std::uint32_t* words)
{
    type = concrete(type);
    // Boolean constants are kept as one lane, taken from the first word; callers that need more
    // lanes replicate it with resize.
    if (type == ShaderType::Bool) {
        count = 1;
    }
    bool same = true;
    for (std::uint32_t i = 1; i < count; ++i) {
        same = same && words[i] == words[0];
    }
    if (count == 1) {
        return {type, 1, scalarConstant(type, words[0])};
    }
    // The key is the vector type's id followed by the component ids. Including the type keeps
    // vectors of different kinds or widths apart, and equal vectors share one OpConstantComposite.
    std::vector<std::uint32_t> key = {typeId(type, count)};
    for (std::uint32_t i = 0; i < count; ++i) {
        key.push_back(scalarConstant(type, words[same ? 0 : i]));
    }
    auto [it, inserted] = compositeConstants_.try_emplace(key, 0);
    if (inserted) {
        it->second = module_.allocateId();
        std::vector<std::uint32_t> operands = {key[0], it->second};
        operands.insert(operands.end(), key.begin() + 1, key.end());
        module_.add(SpirvSection::Global, op(Op::OpConstantComposite), operands);
    }
    return {type, count, it->second};
}

SpirvWriter::Value SpirvWriter::replicatedConstant(std::uint32_t type, std::uint32_t count, std::uint32_t word)
{
    const std::uint32_t words[4] = {word, word, word, word};
    return constantValue(type, count, words);
}

// Appends an instruction that yields a value to the function body and returns its new id. In
// SPIR-V the result type and result id come before the operands. Instructions without a result go
// through statement instead.
std::uint32_t SpirvWriter::instruction(std::uint32_t opcode, std::uint32_t resultType,
                                       std::initializer_list<std::uint32_t> operands)
{
    const std::uint32_t id = module_.allocateId();
    std::vector<std::uint32_t> words = {resultType, id};
    words.insert(words.end(), operands);
    module_.add(SpirvSection::FunctionBody, opcode, words);
    return id;
}

void SpirvWriter::statement(std::uint32_t opcode, std::initializer_list<std::uint32_t> operands)
{
    module_.add(SpirvSection::FunctionBody, opcode, operands);
}

std::uint32_t SpirvWriter::label() { return module_.allocateId(); }

void SpirvWriter::startBlock(std::uint32_t id) { statement(op(Op::OpLabel), {id}); }

// Gives a temporary its variable for one type, made on first use. A temporary can own up to three,
// one each for float, unsigned and bool, because a SPIR-V variable has one fixed type. The index
// must already be in range; readRegister and setRegister grow the list before that.
std::uint32_t SpirvWriter::functionVariable(std::uint32_t temporary, std::uint32_t type)
{
    type = concrete(type);
    std::uint32_t& id = temporaries_[temporary].variable[type];
    if (id == 0) {
        id = module_.allocateId();
        const std::uint32_t pointer = type == ShaderType::Bool   ? kBoolFunctionPointer
                                      : type == ShaderType::Uint ? kUvec4FunctionPointer
                                                                 : kVec4FunctionPointer;
        // Zero until stored, as the other targets read a variable nothing
        // wrote yet (a Function variable without initializer is undefined).
        std::uint32_t& zero = nullConstants_[type];
        // One null constant per type is shared by the variables of that type. It has to match the
        // pointee, which is four lanes for float and unsigned but a single bool.
        if (zero == 0) {
            zero = module_.allocateId();
            const std::uint32_t pointee = type == ShaderType::Bool ? kBool : type == ShaderType::Uint ? kUvec4 : kVec4;
            module_.add(SpirvSection::Global, op(Op::OpConstantNull), {pointee, zero});
        }
        // Variables go into the FunctionHead section even when they are requested in the middle of
        // a loop, because SPIR-V requires them at the start of the function's first block.
        module_.add(SpirvSection::FunctionHead, op(Op::OpVariable),
                    {pointer, id, word(spv::StorageClass::Function), zero});
    }
    return id;
}

// The register's value under the type it was last written with (the type
// asked for when nothing wrote it yet); the caller coerces it to the type it
// reads, so a register is never loaded from a variable of another type,
// which nothing stored.
SpirvWriter::Value SpirvWriter::readRegister(std::uint32_t temporary, std::uint32_t type)
{
    if (temporary >= temporaries_.size()) {
        temporaries_.resize(std::size_t{temporary} + 1);
    }
    Temporary& record = temporaries_[temporary];
    // A value already held in this block is returned as it is, with its own type and lane count,
    // and costs no instruction.
    if (record.valid) {
        return record.value;
    }
    // The last written type wins over the requested one. If a register was stored as float and is
    // now wanted as unsigned, the float variable is loaded and coerce reinterprets the bits.
    type = concrete(record.writtenType != ShaderType::None ? record.writtenType : type);
    const std::uint32_t count = type == ShaderType::Bool ? 1 : 4;
    const std::uint32_t variable = functionVariable(temporary, type);
    const Value value{type, count, instruction(op(Op::OpLoad), typeId(type, count), {variable})};
    Temporary& fresh = temporaries_[temporary];
    // The mark tells finish that this variable is needed; variables without it are removed.
    // Keeping the value valid lets later reads in the block reuse this load.
    fresh.loaded[type] = true;
    fresh.value = value;
    fresh.valid = true;
    return value;
}

// Records the value without storing it. If the register is written again in the same block, only
// the last value reaches its variable, in flush.
void SpirvWriter::setRegister(std::uint32_t temporary, const Value& value)
{
    if (temporary >= temporaries_.size()) {
        temporaries_.resize(std::size_t{temporary} + 1);
    }
    temporaries_[temporary].value = value;
    temporaries_[temporary].valid = true;
    temporaries_[temporary].writtenType = value.type;
}

// Every live value goes to its variable before control flow.
void SpirvWriter::flush()
{
    // Only the first flush ends the entry block. The position is kept so that writeStore can later
    // insert a store there, ahead of the branch.
    if (inEntryBlock_) {
        inEntryBlock_ = false;
        entryEnd_ = module_.words(SpirvSection::FunctionBody).size();
    }
    if (outputChanged_) {
        statement(op(Op::OpStore), {outputVariable_, output_.id});
        outputChanged_ = false;
    }
    // Without an output variable, the current output is a constant or was made in the entry block,
    // and can be used from later blocks. With one, it must be reloaded, since another path may
    // have stored to it.
    outputValid_ = outputVariable_ == 0;
    for (std::uint32_t t = 0; t < temporaries_.size(); ++t) {
        if (!temporaries_[t].valid) {
            continue;
        }
        const Value value = temporaries_[t].value;
        // Float and unsigned variables hold four lanes, so a narrower value is widened first: a
        // scalar is repeated, and a pair (x, y) becomes (x, y, y, y). A boolean keeps its first
        // lane.
        const Value stored = resize(value, value.type == ShaderType::Bool ? 1 : 4);
        const std::uint32_t variable = functionVariable(t, value.type);
        statement(op(Op::OpStore), {variable, stored.id});
        // The SSA id may not dominate the blocks that follow, so the next read has to load the
        // variable. writtenType stays set and tells readRegister which variable that is.
        temporaries_[t].valid = false;
    }
}

// Gives the output for the current block, loading it at most once between two flushes.
SpirvWriter::Value SpirvWriter::currentOutput()
{
    if (!outputValid_) {
        output_.id = instruction(op(Op::OpLoad), kVec4, {outputVariable_});
        outputValid_ = true;
    }
    return output_;
}

// Takes one component. A scalar answers for each index without an instruction, and an index past
// the end reads the last lane: index 3 of a pair gives its lane 1.
SpirvWriter::Value SpirvWriter::lane(const Value& value, std::uint32_t index)
{
    if (value.count <= 1) {
        return value;
    }
    index = std::min(index, value.count - 1);
    return {value.type, 1, instruction(op(Op::OpCompositeExtract), typeId(value.type, 1), {value.id, index})};
}

// Changes a value's lane count and applies a swizzle, keeping its type. A count of 0 keeps the
// present width. No instruction is written when nothing changes.
SpirvWriter::Value SpirvWriter::resize(const Value& value, std::uint32_t count, std::uint32_t swizzle)
{
    if (count == 0) {
        count = value.count;
    }
    if (value.count == count && isIdentityOn(swizzle, count)) {
        return value;
    }
    if (count == 1) {
        return lane(value, swizzleSelector(swizzle, 0));
    }
    // A scalar has the same value in each lane, so the swizzle does not matter and the id is
    // repeated.
    if (value.count == 1) {
        const std::uint32_t id = value.id;
        const std::uint32_t repeated = count == 2   ? instruction(op(Op::OpCompositeConstruct), typeId(value.type, 2), {id, id})
                                       : count == 3 ? instruction(op(Op::OpCompositeConstruct), typeId(value.type, 3), {id, id, id})
                                                    : instruction(op(Op::OpCompositeConstruct), typeId(value.type, 4), {id, id, id, id});
        return {value.type, count, repeated};
    }
    // OpVectorShuffle takes two vectors; the same one is passed twice and only the first is
    // selected from. Selectors are clamped to the source width, so widening a pair under the
    // identity uses 0, 1, 1, 1.
    std::vector<std::uint32_t> words = {typeId(value.type, count), 0, value.id, value.id};
    for (std::uint32_t i = 0; i < count; ++i) {
        words.push_back(std::min(swizzleSelector(swizzle, i), value.count - 1));
    }
    words[1] = module_.allocateId();
    module_.add(SpirvSection::FunctionBody, op(Op::OpVectorShuffle), words);
    return {value.type, count, words[1]};
}

// A value read under another type than it was made with: float and
// unsigned reinterpret their bits, booleans become masks and back.
SpirvWriter::Value SpirvWriter::coerce(const Value& value, std::uint32_t type)
{
    type = concrete(type);
    if (value.type == type) {
        return value;
    }
    // Only lane 0 decides a boolean. The float test is unordered so that NaN counts as true: a
    // true mask read as float has the bits 0xFFFFFFFF, which is a NaN, and an ordered test would
    // turn it into false on the way back. Both float zeros give false.
    if (type == ShaderType::Bool) {
        const Value first = lane(value, 0);
        const std::uint32_t zero = scalarConstant(first.type, 0);
        const Op compare = first.type == ShaderType::Float ? Op::OpFUnordNotEqual : Op::OpINotEqual;
        return {ShaderType::Bool, 1, instruction(op(compare), kBool, {first.id, zero})};
    }
    // True becomes 0xFFFFFFFF and false 0, and a float reader gets the same bits through a
    // bitcast. The result has one lane, so this branch expects a scalar condition and callers
    // widen the mask afterwards.
    if (value.type == ShaderType::Bool) {
        const std::uint32_t mask =
            instruction(op(Op::OpSelect), kUint, {value.id, uintConstant(0xFFFFFFFF), uintConstant(0)});
        const Value bits{ShaderType::Uint, 1, mask};
        return type == ShaderType::Uint ? bits : Value{type, 1, instruction(op(Op::OpBitcast), kFloat, {mask})};
    }
    return {type, value.count, instruction(op(Op::OpBitcast), typeId(type, value.count), {value.id})};
}

// Produces operand k as a value of the given type, with count lanes picked through the swizzle. An
// operand that was not folded comes from its register; a folded one is rebuilt here from the
// instruction that produced it, since that instruction left no register to read. A count of 0
// leaves the width to the operand.
SpirvWriter::Value SpirvWriter::operand(const IrInstruction& instruction, unsigned k, std::uint32_t type,
                                        std::uint32_t count, std::uint32_t swizzle)
{
    type = concrete(type);
    if (!isOperandFolded(instruction.flags, k)) {
        // The type is changed before the width, so a boolean read as a number becomes a one-lane
        // mask that resize then repeats.
        const Value value = coerce(readRegister(operandRegister(instruction, k), type), type);
        return resize(value, count, swizzle);
    }
    const std::uint32_t index = operandIndex(instruction, k);
    if (index >= program_.instructions.size()) {
        return replicatedConstant(type, count == 0 ? 1 : count, 0);
    }
    const IrInstruction& producer = program_.instructions[index];
    switch (irOpOf(producer.op)) {
    // All bits set, made as unsigned and reinterpreted: a boolean reader gets true and a float
    // reader gets the NaN pattern, not 1.0.
    case IrOp::Ones:
        return coerce(replicatedConstant(ShaderType::Uint, count == 0 ? 4 : count, 0xFFFFFFFF), type);
    case IrOp::Load:
        // loaded() already applies the swizzle, so resize gets none here; it only repeats a scalar
        // or boolean result to the wanted width.
        return resize(coerce(loaded(producer, type, count == 0 ? producer.width : count, swizzle), type), count);
    case IrOp::Shuffle: {
        // Joins two swizzles into one, so a chain of folded shuffles costs at most one
        // instruction. Lane i of the reader asks for swizzle[i], which the producer takes from
        // imm[swizzle[i]]. With imm 0x1B (3, 2, 1, 0) and swizzle 0x00, each lane takes 3 and
        // composed is 0xFF.
        std::uint32_t composed = 0;
        for (std::uint32_t i = 0; i < 4; ++i) {
            composed |= swizzleSelector(producer.imm, swizzleSelector(swizzle, i)) << (2 * i);
        }
        return operand(producer, 0, type, count, composed);
    }
    default: // Zero
        return replicatedConstant(type, count == 0 ? 4 : count, 0);
    }
}

// Loads one uniform member through an access chain. Each call writes its own chain and load. An
// index past the last member yields a float zero, which also covers a program without uniforms.
SpirvWriter::Value SpirvWriter::member(std::uint32_t index)
{
    if (index >= members_.size()) {
        return {ShaderType::Float, 1, floatConstant(0)};
    }
    const Member& m = members_[index];
    const std::uint32_t stored = m.type == ShaderType::Float || m.type == ShaderType::None ? ShaderType::Float
                                                                                          : ShaderType::Uint;
    // The Uniform pointer is the third id of each type's group: an unsigned member with three
    // components uses kUint + 2 + 6.
    const std::uint32_t pointer = (stored == ShaderType::Float ? kFloatUniformPointer : std::uint32_t{kUint + 2}) +
                                  3 * (m.count - 1);
    const std::uint32_t chain = instruction(op(Op::OpAccessChain), pointer, {kUniforms, uintConstant(index)});
    const Value value{stored, m.count, instruction(op(Op::OpLoad), typeId(stored, m.count), {chain})};
    if (m.type == ShaderType::Bool) {
        return coerce(value, ShaderType::Bool);
    }
    return value;
}

// Produces the value a load names, by its kind. Type and count are a request: constants follow
// them, but uniforms, registers and the seed keep their own type, and scalars and booleans come
// back with one lane. Callers therefore run the result through coerce and resize.
SpirvWriter::Value SpirvWriter::loaded(const IrInstruction& load, std::uint32_t type, std::uint32_t count,
                                       std::uint32_t swizzle)
{
    const SymbolTable& symbols = program_.symbols;
    const std::uint32_t imm = load.imm;
    const std::uint32_t slot = imm >> 2;
    std::uint32_t first = imm & 3;
    type = concrete(type);
    count = std::clamp<std::uint32_t>(count, 1, 4);
    Value value;
    switch (irKindOf(load.flags)) {
    case IrKind::Pool:
    case IrKind::Fixed: {
        const std::uint32_t* words = constantWords(program_, load);
        // Each lane of the constant read through the swizzle.
        std::uint32_t lanes[4];
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Constants are swizzled now, while building the lanes, so no shuffle instruction is
            // needed at run time.
            lanes[i] = words[swizzleSelector(swizzle, i)];
        }
        return constantValue(type, count, lanes);
    }
    case IrKind::RandomPair:
        return replicatedConstant(type, count, randomPairWord(imm));
    // The seed is unsigned whatever type was asked for. Without a seed member, member(0) would be
    // some other uniform, so zero is returned instead.
    case IrKind::Seed: {
        if (frame_.usesSeed == 0) {
            return replicatedConstant(ShaderType::Uint, load.width > 1 ? load.width : 1, 0);
        }
        const Value seed = member(0);
        return resize(seed, load.width > 1 ? load.width : 1);
    }
    case IrKind::NodeInput:
        // Slot 8 is the interpolated coordinate loaded in the entry block; other slots are
        // uniforms of the first group.
        value = slot == 8 ? Value{ShaderType::Float, 2, kCoordinate}
                          : member(sectionBase_[0] + slotIndex(slotOf(symbols.rows[0], slot)));
        break;
    case IrKind::EngineValue: {
        const SymbolLookup found = program_.symbols.find(imm);
        value = member(sectionBase_[1] + (found.symbol != nullptr ? found.index : 0));
        // For this kind imm as a whole is the lookup key, so its low two bits are not a lane and
        // the first lane comes from the flags.
        first = load.flags >> IrFlag::LaneShift & 3;
        break;
    }
    case IrKind::Variable1:
        value = member(sectionBase_[2] + slotIndex(slotOf(symbols.rows[1], slot)));
        break;
    case IrKind::Variable2: {
        const SlotWord& word = slotOf(symbols.rows[2], slot);
        // A slot marked kGlobal lives in a temporary and can change while the shader runs;
        // otherwise it is a uniform of the fourth group.
        value = word.flags == SlotWord::kGlobal ? readRegister(frame_.registerCount + slotIndex(word), type)
                                                : member(sectionBase_[3] + slotIndex(word));
        break;
    }
    case IrKind::Variable3:
        value = readRegister(frame_.registerCount + slotIndex(slotOf(symbols.rows[3], slot)), type);
        break;
    default:
        return replicatedConstant(type, count, 0);
    }
    if (value.count > 1 && value.type != ShaderType::Bool) {
        std::uint32_t shifted = 0;
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Moves the swizzle up by the first lane and stops at 3: first 1 under the identity
            // gives 1, 2, 3, 3, packed as 0xF9. resize clamps again to the value's real width.
            shifted |= std::min<std::uint32_t>(first + swizzleSelector(swizzle, i), 3) << (2 * i);
        }
        return resize(value, count, shifted);
    }
    return value;
}

// Returns the labels for a loop key, making them on the first request. The begin, the breaks and
// the end of one loop carry the same key and so agree on their branch targets.
SpirvWriter::Loop& SpirvWriter::loop(std::uint32_t key)
{
    auto it = loops_.find(key);
    if (it == loops_.end()) {
        const std::uint32_t header = label();
        const std::uint32_t merge = label();
        it = loops_.emplace(key, Loop{header, merge, label()}).first;
    }
    return it->second;
}

// Returns the variable id for a sampler state, decorating it on first use. Samplers share set 0
// with the textures and are numbered after them: with three textures, state 1 has binding 4.
std::uint32_t SpirvWriter::samplerVariable(std::uint32_t state)
{
    if (samplerVariables_[state] == 0) {
        const std::uint32_t id = module_.allocateId();
        samplerVariables_[state] = id;
        module_.add(SpirvSection::Annotation, op(Op::OpDecorate), {id, word(spv::Decoration::DescriptorSet), 0});
        module_.add(SpirvSection::Annotation, op(Op::OpDecorate),
                    {id, word(spv::Decoration::Binding), frame_.textureCount + state});
    }
    return samplerVariables_[state];
}

// Samples a texture at a two-lane coordinate and yields four float lanes, whatever the
// instruction's width.
SpirvWriter::Value SpirvWriter::writeSample(const IrInstruction& sample)
{
    const Value coordinate = operand(sample, 0, ShaderType::Float, 2);
    // A texture number without a variable yields zero in each lane instead of indexing past the
    // list.
    if (sample.imm >= textureVariables_.size()) {
        return replicatedConstant(ShaderType::Float, 4, 0);
    }
    const std::uint32_t image = instruction(op(Op::OpLoad), kImage, {textureVariables_[sample.imm]});
    const std::uint32_t sampler = instruction(op(Op::OpLoad), kSampler, {samplerVariable(samplerStateOf(sample.flags))});
    // SPIR-V requires the result of OpSampledImage to be used in the block that makes it, so the
    // pair is combined anew for each sample and not kept across blocks.
    const std::uint32_t combined = instruction(op(Op::OpSampledImage), kSampledImage, {image, sampler});
    return {ShaderType::Float, 4, instruction(op(Op::OpImageSampleImplicitLod), kVec4, {combined, coordinate.id})};
}

// Writes lanes to the shader output or to a variable temporary; stores of other kinds are ignored.
// The low two bits of imm give the first lane and the rest the slot, so imm 6 is lane 2 of slot 1.
void SpirvWriter::writeStore(const IrInstruction& store)
{
    const std::uint32_t w = std::clamp<std::uint32_t>(store.width, 1, 4);
    const std::uint32_t first = store.imm & 3;
    const std::uint32_t kind = irKindOf(store.flags);
    if (kind == IrKind::Output) {
        const Value source = operand(store, 0, ShaderType::Float, w);
        if (!inEntryBlock_ && outputVariable_ == 0) {
            // The output so far is a constant or an entry block value: the
            // variable receives it before the entry block branches away.
            outputVariable_ = module_.allocateId();
            module_.add(SpirvSection::FunctionHead, op(Op::OpVariable),
                        {kVec4FunctionPointer, outputVariable_, word(spv::StorageClass::Function)});
            std::vector<std::uint32_t>& body = module_.words(SpirvSection::FunctionBody);
            const std::uint32_t entryStore[3] = {3u << 16 | op(Op::OpStore), outputVariable_, output_.id};
            // Inserted at the recorded end of the entry block, ahead of the other stores and the
            // branch written by flush. The word count 3 in the first word covers the opcode word,
            // the pointer and the value.
            body.insert(body.begin() + static_cast<std::ptrdiff_t>(entryEnd_), std::begin(entryStore),
                        std::end(entryStore));
        }
        output_ = currentOutput();
        // Replaces one lane at a time and keeps the rest. Lanes past the fourth are dropped: width
        // 4 from lane 2 writes only lanes 2 and 3.
        for (std::uint32_t j = 0; j < w && first + j < 4; ++j) {
            const Value component = lane(source, j);
            output_.id = instruction(op(Op::OpCompositeInsert), kVec4, {component.id, output_.id, first + j});
        }
        // Before the variable exists, the SSA value is enough; afterwards flush has to store the
        // new value.
        outputChanged_ = outputVariable_ != 0;
        // Collects the written lanes for finish: width 2 from lane 1 adds 3 << 1 = 6, and the &
        // 0xF drops bits past lane 3.
        outputMask_ |= ((1u << w) - 1) << first & 0xF;
        return;
    }
    if (kind != IrKind::Variable2 && kind != IrKind::Variable3) {
        return;
    }
    const SlotWord& slot = slotOf(program_.symbols.rows[kind == IrKind::Variable2 ? 2 : 3], store.imm >> 2);
    // The slot's declared type wins over the type bits of the store, and the source is then read
    // under it.
    const std::uint32_t type = concrete(slot.typeCode != 0 ? slot.typeCode : slotFlagToCode(store.flags));
    const std::uint32_t temporary = frame_.registerCount + slotIndex(slot);
    const Value source = operand(store, 0, type, type == ShaderType::Bool ? 1 : w);
    // A boolean, or a single lane at position 0, replaces the whole value. It is kept as a scalar,
    // so a later read of other lanes gets the same number.
    if (type == ShaderType::Bool || (first == 0 && w == 1)) {
        setRegister(temporary, source);
        return;
    }
    const bool current = temporary < temporaries_.size() && temporaries_[temporary].valid &&
                         temporaries_[temporary].value.type == type;
    Value whole = current ? resize(temporaries_[temporary].value, 4) : resize(lane(source, 0), 4);
    for (std::uint32_t j = 0; j < w && first + j < 4; ++j) {
        whole.id = instruction(op(Op::OpCompositeInsert), typeId(type, 4), {lane(source, j).id, whole.id, first + j});
    }
    setRegister(temporary, whole);
}

// Translates one instruction. Operands are fetched under the type the operation works on, and the
// result goes to the destination register at the end. Stores, control flow and ignored operations
// return early because they have no result to record.
void SpirvWriter::emit(const IrInstruction& inst)
{
    const std::uint32_t w = std::clamp<std::uint32_t>(inst.width, 1, 4);
    const std::uint32_t type = concrete(shaderResultType(inst));
    const auto unary = [&](Op code, std::uint32_t resultType, std::uint32_t operandType) {
        const Value a = operand(inst, 0, operandType, w);
        return Value{resultType, w, instruction(op(code), typeId(resultType, w), {a.id})};
    };
    // Both operands get the instruction's width before use, since SPIR-V arithmetic does not mix
    // scalars and vectors. They are fetched into named values first, which fixes the order in
    // which their loads are written.
    const auto binary = [&](Op code, std::uint32_t resultType, std::uint32_t operandType) {
        const Value a = operand(inst, 0, operandType, w);
        const Value b = operand(inst, 1, operandType, w);
        return Value{resultType, w, instruction(op(code), typeId(resultType, w), {a.id, b.id})};
    };
    const auto extended = [&](std::uint32_t function, bool twoOperands) {
        const Value a = operand(inst, 0, ShaderType::Float, w);
        if (!twoOperands) {
            return Value{ShaderType::Float, w, instruction(op(Op::OpExtInst), typeId(ShaderType::Float, w), {kGlslStd450, function, a.id})};
        }
        const Value b = operand(inst, 1, ShaderType::Float, w);
        return Value{ShaderType::Float, w, instruction(op(Op::OpExtInst), typeId(ShaderType::Float, w), {kGlslStd450, function, a.id, b.id})};
    };
    // Bitwise operations on booleans are logical ones; every other type is
    // operated on as unsigned bits.
    const std::uint32_t bitType = type == ShaderType::Bool ? ShaderType::Bool : ShaderType::Uint;

    Value result;
    switch (irOpOf(inst.op)) {
    case IrOp::Load:
        // loaded() may answer with another type or a single lane, so both are adjusted before the
        // register records the value.
        result = resize(coerce(loaded(inst, type, w, kIdentity), type), type == ShaderType::Bool ? 1 : w);
        break;
    case IrOp::Store:
        writeStore(inst);
        return;
    // Interleaves the low lanes of two operands: width 2 gives a0, b0 and width 4 gives a0, b0,
    // a1, b1.
    case IrOp::UnpackLo32: {
        if (w <= 2) {
            const Value a = operand(inst, 0, type, 1);
            const Value b = operand(inst, 1, type, 1);
            result = w == 1 ? a : Value{type, 2, instruction(op(Op::OpCompositeConstruct), typeId(type, 2), {a.id, b.id})};
            break;
        }
        const Value a = operand(inst, 0, type, 2);
        const Value b = operand(inst, 1, type, 2);
        const std::uint32_t id = module_.allocateId();
        // Selectors 0 and 1 address the first pair, 2 and 3 the second. The list is written for
        // four lanes and then cut: at width 3 the last selector goes and a0, b0, a1 remain.
        std::vector<std::uint32_t> words = {typeId(type, w), id, a.id, b.id, 0, 2, 1, 3};
        words.resize(4 + w);
        module_.add(SpirvSection::FunctionBody, op(Op::OpVectorShuffle), words);
        result = {type, w, id};
        break;
    }
    case IrOp::ShlImm:
    case IrOp::ShrImm: {
        const Value a = operand(inst, 0, ShaderType::Uint, w);
        // The shift count needs as many lanes as the shifted value, so the immediate is repeated
        // across the width.
        const Value count = replicatedConstant(ShaderType::Uint, w, inst.imm);
        const Op code = inst.op == irOpIndex(IrOp::ShlImm) ? Op::OpShiftLeftLogical : Op::OpShiftRightLogical;
        result = {ShaderType::Uint, w, instruction(op(code), typeId(ShaderType::Uint, w), {a.id, count.id})};
        break;
    }
    case IrOp::And:
        result = binary(bitType == ShaderType::Bool ? Op::OpLogicalAnd : Op::OpBitwiseAnd, bitType, bitType);
        break;
    case IrOp::Or:
        result = binary(bitType == ShaderType::Bool ? Op::OpLogicalOr : Op::OpBitwiseOr, bitType, bitType);
        break;
    case IrOp::Xor:
        result = binary(bitType == ShaderType::Bool ? Op::OpLogicalNotEqual : Op::OpBitwiseXor, bitType, bitType);
        break;
    // Operand 0 is the inverted one: the result is ~a & b. With a = 0xC and b = 0xA that is 0x2.
    // For booleans the operation is done on one lane.
    case IrOp::AndNot: {
        const Op invert = bitType == ShaderType::Bool ? Op::OpLogicalNot : Op::OpNot;
        const Op combine = bitType == ShaderType::Bool ? Op::OpLogicalAnd : Op::OpBitwiseAnd;
        const std::uint32_t n = bitType == ShaderType::Bool ? 1 : w;
        const Value a = operand(inst, 0, bitType, n);
        const std::uint32_t inverted = instruction(op(invert), typeId(bitType, n), {a.id});
        const Value b = operand(inst, 1, bitType, n);
        result = {bitType, n, instruction(op(combine), typeId(bitType, n), {inverted, b.id})};
        break;
    }
    case IrOp::Not:
        result = unary(bitType == ShaderType::Bool ? Op::OpLogicalNot : Op::OpNot, bitType, bitType);
        break;
    // Operand 1 is taken where the condition is true and operand 2 where it is false. One
    // condition, from lane 0, decides for all lanes.
    case IrOp::Select: {
        Value condition = operand(inst, 0, ShaderType::Bool, 1);
        const std::uint32_t n = type == ShaderType::Bool ? 1 : w;
        if (n > 1) {
            // Before SPIR-V 1.4 the condition has as many lanes as the result.
            condition = resize(condition, n);
        }
        const Value b = operand(inst, 1, type, n);
        const Value c = operand(inst, 2, type, n);
        result = {type, n, instruction(op(Op::OpSelect), typeId(type, n), {condition.id, b.id, c.id})};
        break;
    }
    // Integers are signed in the graph: conversions go through signed forms.
    case IrOp::IntToFloat:
        // The operand is fetched as unsigned bits, but the opcode reads them as signed: 0xFFFFFFFF
        // becomes -1.0.
        result = unary(Op::OpConvertSToF, ShaderType::Float, ShaderType::Uint);
        break;
    case IrOp::FloatToInt:
        result = unary(Op::OpConvertFToS, ShaderType::Uint, ShaderType::Float);
        break;
    case IrOp::FloatBitsToUint:
        result = unary(Op::OpBitcast, ShaderType::Uint, ShaderType::Float);
        break;
    case IrOp::UintBitsToFloat:
        result = unary(Op::OpBitcast, ShaderType::Float, ShaderType::Uint);
        break;
    case IrOp::Add:
        result = binary(Op::OpFAdd, ShaderType::Float, ShaderType::Float);
        break;
    case IrOp::Sub:
        result = binary(Op::OpFSub, ShaderType::Float, ShaderType::Float);
        break;
    case IrOp::Mul:
        result = binary(Op::OpFMul, ShaderType::Float, ShaderType::Float);
        break;
    case IrOp::Div:
        result = binary(Op::OpFDiv, ShaderType::Float, ShaderType::Float);
        break;
    case IrOp::Neg:
        result = unary(Op::OpFNegate, ShaderType::Float, ShaderType::Float);
        break;
    case IrOp::IAdd:
        result = binary(Op::OpIAdd, ShaderType::Uint, ShaderType::Uint);
        break;
    case IrOp::ISub:
        result = binary(Op::OpISub, ShaderType::Uint, ShaderType::Uint);
        break;
    case IrOp::IMul:
        result = binary(Op::OpIMul, ShaderType::Uint, ShaderType::Uint);
        break;
    case IrOp::Eq:
        // The ordered comparisons are false when either side is NaN, so a NaN is not equal even to
        // itself.
        result = binary(Op::OpFOrdEqual, ShaderType::Bool, ShaderType::Float);
        break;
    // Not-equal is unordered, so NaN != x holds as on the other targets.
    case IrOp::Ne:
        result = binary(Op::OpFUnordNotEqual, ShaderType::Bool, ShaderType::Float);
        break;
    case IrOp::Lt:
        result = binary(Op::OpFOrdLessThan, ShaderType::Bool, ShaderType::Float);
        break;
    case IrOp::Le:
        result = binary(Op::OpFOrdLessThanEqual, ShaderType::Bool, ShaderType::Float);
        break;
    case IrOp::Ge:
        result = binary(Op::OpFOrdGreaterThanEqual, ShaderType::Bool, ShaderType::Float);
        break;
    case IrOp::Gt:
        result = binary(Op::OpFOrdGreaterThan, ShaderType::Bool, ShaderType::Float);
        break;
    case IrOp::IEq:
        result = binary(Op::OpIEqual, ShaderType::Bool, ShaderType::Uint);
        break;
    case IrOp::Log:
        result = extended(GLSLstd450Log, false);
        break;
    case IrOp::Log2:
        result = extended(GLSLstd450Log2, false);
        break;
    case IrOp::Exp2:
        result = extended(GLSLstd450Exp2, false);
        break;
    case IrOp::Sin:
        result = extended(GLSLstd450Sin, false);
        break;
    case IrOp::Cos:
        result = extended(GLSLstd450Cos, false);
        break;
    case IrOp::Abs:
        result = extended(GLSLstd450FAbs, false);
        break;
    case IrOp::Ceil:
        result = extended(GLSLstd450Ceil, false);
        break;
    case IrOp::Floor:
        result = extended(GLSLstd450Floor, false);
        break;
    case IrOp::RoundEven:
        result = extended(GLSLstd450Round, false);
        break;
    case IrOp::Trunc:
        result = extended(GLSLstd450Trunc, false);
        break;
    case IrOp::Rsqrt:
        result = extended(GLSLstd450InverseSqrt, false);
        break;
    case IrOp::Sqrt:
        result = extended(GLSLstd450Sqrt, false);
        break;
    case IrOp::Min:
        result = extended(GLSLstd450FMin, true);
        break;
    case IrOp::Max:
        result = extended(GLSLstd450FMax, true);
        break;
    case IrOp::Sample:
        result = writeSample(inst);
        break;
    case IrOp::LoopBegin: {
        const Loop& l = loop(inst.imm);
        // Values move to their variables before the branch, so the header can be entered from
        // above and from the loop's end with the same reads. This takes the place of OpPhi.
        flush();
        statement(op(Op::OpBranch), {l.header});
        startBlock(l.header);
        // OpLoopMerge must stand directly before the branch that ends the header, so the loop's
        // instructions start in a separate block.
        statement(op(Op::OpLoopMerge), {l.merge, l.continueTarget, 0});
        const std::uint32_t body = label();
        statement(op(Op::OpBranch), {body});
        startBlock(body);
        return;
    }
    case IrOp::BreakIf: {
        // The condition is read before the flush, while its register may still hold a value;
        // afterwards it would have to be loaded back. Its id stays usable because the branch is in
        // the same block.
        const Value condition = operand(inst, 0, ShaderType::Bool, 1);
        flush();
        const std::uint32_t next = label();
        // True leaves for the merge block and false goes on. A branch to the loop's own merge
        // block counts as a break, so no selection merge is needed.
        statement(op(Op::OpBranchConditional), {condition.id, loop(inst.imm).merge, next});
        startBlock(next);
        return;
    }
    case IrOp::LoopEnd: {
        // The continue block holds nothing but the jump back to the header. Code after the loop
        // goes into the merge block, which the breaks branch to, and reads there load the
        // variables again.
        const Loop l = loop(inst.imm);
        flush();
        statement(op(Op::OpBranch), {l.continueTarget});
        startBlock(l.continueTarget);
        statement(op(Op::OpBranch), {l.header});
        startBlock(l.merge);
        return;
    }
    default:
        // Folded and expanded operations never reach this target.
        return;
    }
    // The result gets no store here; flush writes it out if it is still current when the block
    // ends.
    setRegister(inst.destinationRegister, result);
}

// Closes the function and writes the blob. It is called once, after the last instruction, because
// it adds the return, fixes the id bound and cuts the constant pool back.
void SpirvWriter::finish()
{
    // Function variables never loaded back go, with every store into them.
    std::vector<bool> unused(module_.bound(), false);
    for (const Temporary& t : temporaries_) {
        // Type codes 1 to 3 index the variable and loaded arrays; a zero id means that this type
        // was never needed.
        for (std::uint32_t type = 1; type <= 3; ++type) {
            if (t.variable[type] != 0 && !t.loaded[type]) {
                unused[t.variable[type]] = true;
            }
        }
    }
    // Filters a word list in place, copying the kept instructions toward the front. kept does not
    // pass offset, so the words still to be visited are unchanged, and the list is cut only after
    // the walk.
    const auto compact = [&](std::vector<std::uint32_t>& words, Op code, std::size_t idOperand) {
        std::size_t kept = 0;
        forEachSpirvInstruction(words, [&](std::size_t offset, std::uint32_t opcode, std::uint32_t count) {
            const bool drop = opcode == op(code) && count > idOperand && unused[words[offset + idOperand]];
            if (!drop) {
                std::copy(words.begin() + static_cast<std::ptrdiff_t>(offset),
                          words.begin() + static_cast<std::ptrdiff_t>(offset + count),
                          words.begin() + static_cast<std::ptrdiff_t>(kept));
                kept += count;
            }
        });
        words.resize(kept);
    };
    // The variable's id is word 2 of OpVariable, after the result type, and word 1 of OpStore.
    // Both passes are needed, since a store left behind would name a variable that is no longer
    // declared.
    compact(module_.words(SpirvSection::FunctionHead), Op::OpVariable, 2);
    compact(module_.words(SpirvSection::FunctionBody), Op::OpStore, 1);

    output_ = currentOutput();
    // When only lane 0 was written, its value is copied to all four lanes, so a one-channel result
    // reads the same in each channel.
    if (outputMask_ == 1) {
        output_.id = instruction(op(Op::OpVectorShuffle), kVec4, {output_.id, output_.id, 0, 0, 0, 0});
    }
    statement(op(Op::OpStore), {kOutput, output_.id});
    statement(op(Op::OpReturn), {});
    statement(op(Op::OpFunctionEnd), {});

    // The header's id bound is taken here, so the last id must already have been allocated.
    const std::vector<std::uint32_t> words = module_.emit();
    const std::uint32_t moduleBytes = static_cast<std::uint32_t>(4 * words.size());

    ShaderBlobHeader header;
    header.usesSeed = frame_.usesSeed;
    // The seed is a member of the block but has its own field in the header, so it is not counted
    // among the uniforms.
    header.uniformCount = static_cast<std::uint32_t>(members_.size()) - frame_.usesSeed;
    header.samplerCount = static_cast<std::uint32_t>(program_.samplers.size());
    header.write(cursor_);
    const SymbolTable& symbols = program_.symbols;
    // Room for the rest of the blob is reserved in one step, before the puts. The 28 bytes are the
    // seven words of the sub-header; the module size is in bytes, four per word.
    cursor_.reserve(28 + std::uint64_t{moduleBytes} + 8 + symbols.writtenSize() + 4 * program_.samplers.size());
    for (std::uint32_t value : {kSubHeaderMagic, blockSize_, header.samplerCount, 0x4444u, 1u, 0u, moduleBytes}) {
        cursor_.put(value);
    }
    for (std::uint32_t value : words) {
        cursor_.put(value);
    }
    cursor_.putBytes("main", 4);
    // The seal is applied once the module and the entry point name are in place and before the
    // symbol table and sampler list follow.
    ShaderBlobHeader::seal(cursor_, frame_.blobStart);
    symbols.write(cursor_);
    for (std::uint32_t sampler : program_.samplers) {
        // Bit 0 is dropped and the next five bits are kept: 0x2B gives 0x15.
        cursor_.put(sampler >> 1 & 0x1F);
    }
    // Returns the pool to the length the frame noted before it finalized the symbol table, so
    // constants added since then do not stay in the program.
    program_.constants.resize(frame_.poolLength);
}
