/*
 * Turns IR instructions one at a time into GLSL or Metal statements, taking what differs between
 * the two from the syntax table and appending the text to the image. declareTemporaries must run
 * before the body, because it fills registerUse, which later tells temporary whether a variable
 * exists. emit then expects instructions in program order: it records the type each register was
 * last written under, and operand uses that to pick the variable name and any bit conversion. A
 * folded operand names another instruction, whose value is written in place. finishText ends the
 * text and seals the blob.
 */
#include "linker/codegen/shader/shader_text_writer.h"

#include "linker/codegen/shader/shader_ir.h"
#include "linker/codegen/shader/shader_blob_header.h"
#include "linker/codegen/shader/shader_value_type.h"
#include "linker/function/ir_program.h"
#include "linker/function/program_constant_rows.h"
#include "linker/image/image_cursor.h"

#include <algorithm>
#include <functional>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Indexed by type code, so one register can stand for up to three variables: register 3 is f0003
// as float, i0003 as unsigned and b0003 as boolean. An unspecified type shares the float letter.
constexpr char kTemporaryLetters[] = "ffib";
constexpr char kLanes[] = "xyzw";
// Binary 11 10 01 00: from the lowest pair up the selectors are 0, 1, 2 and 3, so each lane reads
// itself.
constexpr std::uint32_t kIdentity = 0xE4;

// Unspecified values are written as floats.
std::uint32_t concrete(std::uint32_t type) { return type == ShaderType::None ? ShaderType::Float : type; }

std::string_view zeroOf(std::uint32_t type)
{
    switch (type) {
    case ShaderType::Uint:
        return "(0u)";
    case ShaderType::Bool:
        return "(false)";
    default:
        return "(0.0)";
    }
}

} // namespace

ShaderTextWriter::ShaderTextWriter(const ShaderTextSyntax& syntax, ImageCursor& cursor, const GeneratedProgramInfo& record,
                                   IrProgram& program)
    : syntax_(syntax), cursor_(cursor), program_(program), frame_(cursor, record, program)
{
    const SymbolTable& symbols = program.symbols;
    // One word per temporary, with bit 1 << type set for each type declared. Variables kept in
    // temporaries are numbered after the registers: with 6 registers, the variable with slot
    // number 2 is temporary 8.
    program.registerUse.assign(std::size_t{frame_.registerCount} + frame_.variableTemps, 0);

    // Running totals give each section its own range of uniform numbers. Row counts 2, 3 and 4
    // with one list entry give bases 0, 2, 3, 6 and 10, the last being the total. Declarations and
    // reads both start from these bases, so they must agree on the section order.
    uniformBase_[0] = 0;
    uniformBase_[1] = uniformBase_[0] + symbols.rows[0].count;
    uniformBase_[2] = uniformBase_[1] + static_cast<std::uint32_t>(symbols.list.size());
    uniformBase_[3] = uniformBase_[2] + symbols.rows[1].count;
    uniformBase_[4] = uniformBase_[3] + symbols.rows[2].count;
}

void ShaderTextWriter::text(std::string_view piece)
{
    cursor_.reserve(piece.size());
    cursor_.putBytes(piece.data(), piece.size());
}

// Only the low 16 bits are written, so numbers must stay below 65536 to remain distinct; 26 under
// the letter u becomes u001A.
void ShaderTextWriter::hexName(char letter, std::uint32_t number)
{
    const char name[5] = {letter, kHexDigits[number >> 12 & 0xF], kHexDigits[number >> 8 & 0xF],
                          kHexDigits[number >> 4 & 0xF], kHexDigits[number & 0xF]};
    text({name, 5});
}

void ShaderTextWriter::hexConstant(std::uint32_t value)
{
    char digits[11] = {'0', 'x'};
    for (int i = 0; i < 8; ++i) {
        digits[2 + i] = kHexDigits[value >> (28 - 4 * i) & 0xF];
    }
    digits[10] = 'u';
    text({digits, 11});
}

void ShaderTextWriter::typeName(std::uint32_t type, std::uint32_t width)
{
    text(syntax_.typeNames[type & 3][std::min<std::uint32_t>(width, 4)]);
}

void ShaderTextWriter::declareTemporaries()
{
    // Neither language defines a local read before its first store. A
    // variable may be read before the program stores it (its value is then
    // zero), and in a loop any temporary may be (a value at the top of the
    // first round): those start at zero. Registers outside loops are always
    // written before they are read.
    const bool zeroAll = (frame_.flags & CodeGenFlag::HasLoop) != 0;
    auto& used = program_.registerUse;
    // Finds the type and number of each temporary written by the same rules as destination and
    // writeStore. The two sides must stay in step, or the body would name a variable that was
    // never declared.
    for (const IrInstruction& instruction : program_.instructions) {
        if ((instruction.flags & IrFlag::Skip) != 0) {
            continue;
        }
        const IrOp op = irOpOf(instruction.op);
        std::uint32_t type = 0;
        std::uint32_t number = 0;
        if (op == IrOp::Store) {
            const std::uint32_t kind = irKindOf(instruction.flags);
            if (kind != IrKind::Variable2 && kind != IrKind::Variable3) {
                continue;
            }
            const SlotWord& slot = slotOf(program_.symbols.rows[kind == IrKind::Variable2 ? 2 : 3], instruction.imm >> 2);
            type = concrete(slot.typeCode != 0 ? slot.typeCode : slotFlagToCode(instruction.flags));
            number = frame_.registerCount + slotIndex(slot);
        } else if (irOpYieldsValue(op)) {
            type = concrete(shaderResultType(instruction));
            number = instruction.destinationRegister;
        } else {
            continue;
        }
        if (number >= used.size()) {
            used.resize(std::size_t{number} + 1, 0);
        }
        // A register reused under another type needs another variable, but each pair is declared
        // once: register 5 written as float and then as unsigned ends with bits 1 and 2 set, and
        // with f0005 and i0005 declared.
        if ((used[number] & 1u << type) != 0) {
            continue;
        }
        used[number] |= 1u << type;
        typeName(type, 4);
        text(" ");
        hexName(kTemporaryLetters[type], number);
        if (zeroAll || number >= frame_.registerCount) {
            text("=");
            typeName(type, 4);
            text("(0)");
        }
        text(";\n");
    }
}

void ShaderTextWriter::components(std::uint32_t first, std::uint32_t width, std::uint32_t swizzle,
                                  std::uint32_t lastLane)
{
    text(".");
    for (std::uint32_t i = 0; i < width; ++i) {
        // The clamp repeats the last lane: with first 1 and the identity swizzle, two lanes are yz
        // when lastLane is 3 and yy when it is 1.
        const char lane = kLanes[std::min<std::uint32_t>(first + swizzleSelector(swizzle, i), lastLane)];
        text({&lane, 1});
    }
}

// Starts an assignment such as f0003.xy= and leaves the new type pending for emit to record.
// Results fill lanes from x up, and a type of None falls back to the type in the flags, then to
// float.
void ShaderTextWriter::destination(const IrInstruction& instruction, std::uint32_t type)
{
    type = concrete(type != ShaderType::None ? type : slotFlagToCode(instruction.flags));
    // Operands of this instruction read the register's earlier type; the
    // new one holds from the next instruction on.
    pendingRegister_ = instruction.destinationRegister;
    pendingType_ = type;
    hexName(kTemporaryLetters[type], instruction.destinationRegister);
    components(0, std::clamp<std::uint32_t>(instruction.width, 1, 4), kIdentity);
    text("=");
}

void ShaderTextWriter::literalLane(std::uint32_t type, std::uint32_t lane)
{
    switch (type) {
    case ShaderType::Uint:
        hexConstant(lane);
        return;
    case ShaderType::Bool:
        text(lane != 0 ? "true" : "false");
        return;
    default:
        break;
    }
    // The lane holds float bits. A few common values get a readable spelling; others go through a
    // bit cast so that no decimal rounding changes them: 0.25 is written as a cast of 0x3E800000u.
    switch (lane) {
    case 0x00000000:
    case 0x80000000:
        text("0.0");
        return;
    case 0x3F000000:
        text("0.5");
        return;
    case 0x3F800000:
        text("1.0");
        return;
    case 0x40000000:
        text("2.0");
        return;
    default:
        text(syntax_.bitsAsFloat);
        hexConstant(lane);
        text(")");
        return;
    }
}

void ShaderTextWriter::literal(std::uint32_t type, std::uint32_t width, const std::uint32_t* lanes)
{
    if (width > 1) {
        typeName(type, width);
    }
    text("(");
    for (std::uint32_t i = 0; i < width; ++i) {
        if (i != 0) {
            text(",");
        }
        literalLane(type, lanes[i]);
    }
    text(")");
}

// A uniform, declared under its slot's type and its first use's lanes, read
// under the type wanted. A later read of more lanes than were declared takes
// the lanes past them from the last declared lane, as the binary shaders'
// constant reads do, instead of naming lanes the declaration lacks.
void ShaderTextWriter::uniform(std::uint32_t number, const SlotWord& slot, std::uint32_t type, std::uint32_t first,
                               std::uint32_t width, std::uint32_t swizzle)
{
    converted(concrete(slot.typeCode), type, width, [&] {
        text(syntax_.uniformPrefix);
        hexName('u', number);
        // A one-component uniform is declared as a scalar and is named without a lane suffix. For
        // a two-component one, a read of three lanes from x comes out as .xyy.
        if (slot.components >= 2) {
            components(first, width, swizzle, std::min<std::uint32_t>(slot.components, 4) - 1);
        }
    });
}

void ShaderTextWriter::temporary(std::uint32_t number, std::uint32_t type, std::uint32_t first, std::uint32_t width,
                                 std::uint32_t swizzle)
{
    // A variable no Store writes was never declared: it reads as zero.
    if (number >= program_.registerUse.size() || program_.registerUse[number] == 0) {
        typeName(type, 4);
        text(zeroOf(type));
    } else {
        hexName(kTemporaryLetters[type], number);
    }
    components(first, width, swizzle);
}

// Writes a load's value as an expression, both for a Load statement and for a Load folded into an
// operand. For inputs and variables imm packs a slot and a starting lane: 13 is slot 3, lane 1.
// Constants and engine values use the whole of imm as their key instead.
void ShaderTextWriter::loadedValue(const IrInstruction& load, std::uint32_t type, std::uint32_t width,
                                   std::uint32_t swizzle)
{
    const SymbolTable& symbols = program_.symbols;
    const std::uint32_t imm = load.imm;
    const std::uint32_t slot = imm >> 2;
    const std::uint32_t first = imm & 3;
    type = concrete(type);
    switch (irKindOf(load.flags)) {
    case IrKind::Fixed:
    case IrKind::Pool: {
        const std::uint32_t* words = constantWords(program_, load);
        std::uint32_t lanes[4];
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Constants are swizzled here rather than in the text, so the literal lists its lanes
            // already in the order read.
            lanes[i] = words[swizzleSelector(swizzle, i)];
        }
        literal(type, width, lanes);
        return;
    }
    case IrKind::NodeInput:
        if (slot == 8) {
            // The coordinate has two lanes; a lane past them reads v, as
            // the binary shaders' coordinate register does.
            text("uv1");
            components(first, width, swizzle, 1);
            return;
        }
        uniform(uniformBase_[0] + slotIndex(slotOf(symbols.rows[0], slot)), slotOf(symbols.rows[0], slot), type,
                first, width, swizzle);
        return;
    case IrKind::EngineValue: {
        const SymbolLookup found = program_.symbols.find(imm);
        // Engine values come from the symbol list, not from a slot row, so a slot word is made up
        // for uniform to read. The list index matches the order in which the list's uniforms are
        // numbered, and the starting lane comes from the flags because imm is the lookup key.
        SlotWord word;
        word.components = found.symbol != nullptr ? static_cast<std::uint8_t>(found.symbol->components) : 1;
        word.typeCode = found.symbol != nullptr ? static_cast<std::uint8_t>(found.symbol->typeCode) : 0;
        const std::uint32_t position = found.symbol != nullptr ? found.index : 0;
        uniform(uniformBase_[1] + position, word, type, load.flags >> IrFlag::LaneShift & 3, width, swizzle);
        return;
    }
    case IrKind::Variable1:
        uniform(uniformBase_[2] + slotIndex(slotOf(symbols.rows[1], slot)), slotOf(symbols.rows[1], slot), type,
                first, width, swizzle);
        return;
    case IrKind::Variable2: {
        const SlotWord& word = slotOf(symbols.rows[2], slot);
        // A slot marked global has become a temporary and is left out by uniformSlotsInIndexOrder,
        // so it must be read by its temporary number.
        if (word.flags == SlotWord::kGlobal) {
            temporary(frame_.registerCount + slotIndex(word), type, first, width, swizzle);
        } else {
            uniform(uniformBase_[3] + slotIndex(word), word, type, first, width, swizzle);
        }
        return;
    }
    case IrKind::Variable3:
        temporary(frame_.registerCount + slotIndex(slotOf(symbols.rows[3], slot)), type, first, width, swizzle);
        return;
    case IrKind::Seed:
        if (width > 1) {
            typeName(ShaderType::Uint, width);
        }
        text(syntax_.seed);
        return;
    case IrKind::RandomPair: {
        if (width > 1) {
            typeName(ShaderType::Uint, width);
        }
        text("(");
        // An imm of 5 selects word 1 of pair 2.
        hexConstant(randomPairWord(imm));
        text(")");
        return;
    }
    default: {
        static constexpr std::uint32_t kZero[4] = {};
        literal(type, width, kZero);
        return;
    }
    }
}

// Writes operand k as an expression of the wanted type and width. An ordinary operand names its
// register; a folded one writes out the producing instruction's value, which may lead through
// several shuffles to a load or a register. It records nothing about registers, so writeSelect and
// the boolean Xor can write the same operand twice.
void ShaderTextWriter::operand(const IrInstruction& instruction, unsigned k, std::uint32_t type, std::uint32_t width,
                               std::uint32_t swizzle)
{
    type = concrete(type);
    width = std::clamp<std::uint32_t>(width, 1, 4);
    if (!isOperandFolded(instruction.flags, k)) {
        const std::uint32_t r = operandRegister(instruction, k);
        // A register with no recorded write is read under the wanted type, so no conversion is
        // written.
        const std::uint32_t written = r < writtenType_.size() && writtenType_[r] != ShaderType::None
                                          ? writtenType_[r]
                                          : type;
        convertedRegister(r, written, type, width, swizzle);
        return;
    }
    const std::uint32_t index = operandIndex(instruction, k);
    if (index >= program_.instructions.size()) {
        static constexpr std::uint32_t kZero[4] = {};
        literal(type, width, kZero);
        return;
    }
    const IrInstruction& producer = program_.instructions[index];
    switch (irOpOf(producer.op)) {
    case IrOp::Zero:
        if (width > 1) {
            typeName(type, width);
        }
        text(zeroOf(type));
        return;
    case IrOp::Ones:
        if (width > 1) {
            typeName(type, width);
        }
        text("(0xFFFFFFFFu)");
        return;
    case IrOp::Load:
        loadedValue(producer, type, width, swizzle);
        return;
    case IrOp::Shuffle: {
        // Both swizzles are merged into one by looking each outer selector up in the shuffle's
        // own. An outer 0x55 (yyyy) over an inner 0x1B (wzyx) gives 0xAA (zzzz), since lane y of
        // the inner one selects z.
        std::uint32_t composed = 0;
        for (std::uint32_t i = 0; i < 4; ++i) {
            composed |= swizzleSelector(producer.imm, swizzleSelector(swizzle, i)) << (2 * i);
        }
        operand(producer, 0, type, width, composed);
        return;
    }
    default: {
        static constexpr std::uint32_t kZero[4] = {};
        literal(type, width, kZero);
        return;
    }
    }
}

// A value declared or written under one type, read under the type wanted:
// floats and unsigned integers reinterpret their bits, booleans become
// all-ones masks, and any non-zero bits read as true. name writes the value
// itself.
void ShaderTextWriter::converted(std::uint32_t written, std::uint32_t type, std::uint32_t width,
                                 const std::function<void()>& name)
{
    // Casting a boolean gives 0 or 1, and the product turns that into 0 or 0xFFFFFFFF. The outer
    // parentheses keep the product whole inside a larger expression.
    const auto mask = [&] {
        text("(");
        typeName(ShaderType::Uint, width);
        text("(");
        name();
        text(")*0xFFFFFFFFu)");
    };
    if (written == type) {
        name();
    } else if (type == ShaderType::Bool) {
        typeName(ShaderType::Bool, width);
        text("(");
        // Floats are tested by their bits, so negative zero, 0x80000000, reads as true, where a
        // direct conversion to boolean would give false.
        if (written == ShaderType::Float) {
            text(syntax_.floatAsBits);
            name();
            text(")");
        } else {
            name();
        }
        text(")");
    } else if (written == ShaderType::Bool) {
        if (type == ShaderType::Float) {
            text(syntax_.bitsAsFloat);
            mask();
            text(")");
        } else {
            mask();
        }
    } else {
        text(type == ShaderType::Uint ? syntax_.floatAsBits : syntax_.bitsAsFloat);
        name();
        text(")");
    }
}

// A register read under the type its last write gave it, converted to the
// type wanted.
void ShaderTextWriter::convertedRegister(std::uint32_t r, std::uint32_t written, std::uint32_t type,
                                         std::uint32_t width, std::uint32_t swizzle)
{
    converted(written, type, width, [&] {
        hexName(kTemporaryLetters[written], r);
        components(0, width, swizzle);
    });
}

void ShaderTextWriter::call(std::string_view function, const IrInstruction& instruction)
{
    destination(instruction, ShaderType::Float);
    text(function);
    text("(");
    operand(instruction, 0, ShaderType::Float, instruction.width);
    text(")");
}

void ShaderTextWriter::writeStore(const IrInstruction& store)
{
    const std::uint32_t w = std::clamp<std::uint32_t>(store.width, 1, 4);
    const std::uint32_t first = store.imm & 3;
    const std::uint32_t kind = irKindOf(store.flags);
    std::uint32_t type = ShaderType::Float;
    if (kind == IrKind::Output) {
        text(syntax_.output);
        // Collects the output lanes stored so far for finishText. A width of 3 starting at lane 1
        // adds 0xE; a lone x store adds 1.
        outputMask_ |= ((1u << w) - 1) << first & 0xF;
    } else if (kind == IrKind::Variable2 || kind == IrKind::Variable3) {
        const SlotWord& slot = slotOf(program_.symbols.rows[kind == IrKind::Variable2 ? 2 : 3], store.imm >> 2);
        // The slot's own type wins over the instruction's, as in declareTemporaries, so that
        // stores to a typed variable name the declared one.
        type = concrete(slot.typeCode != 0 ? slot.typeCode : slotFlagToCode(store.flags));
        hexName(kTemporaryLetters[type], frame_.registerCount + slotIndex(slot));
    } else {
        return;
    }
    components(first, w, kIdentity);
    text("=");
    operand(store, 0, type, w);
    text(";\n");
}

// Picks operand 1 where operand 0 is true and operand 2 elsewhere. A scalar uses the ternary;
// wider values use a form that decides lane by lane, and the type chooses which.
void ShaderTextWriter::writeSelect(const IrInstruction& select)
{
    const std::uint32_t w = std::clamp<std::uint32_t>(select.width, 1, 4);
    const std::uint32_t t = concrete(slotFlagToCode(select.flags));
    destination(select, t);
    if (w == 1) {
        operand(select, 0, ShaderType::Bool, w);
        text("?");
        operand(select, 1, t, w);
        text(":");
        operand(select, 2, t, w);
    } else if (t == ShaderType::Bool) {
        text("(");
        operand(select, 0, ShaderType::Bool, w);
        text("&&");
        operand(select, 1, ShaderType::Bool, w);
        text(")||(!");
        operand(select, 0, ShaderType::Bool, w);
        text("&&");
        operand(select, 2, ShaderType::Bool, w);
        text(")");
    } else if (t == ShaderType::Uint) {
        // The condition becomes 0 or 1 and scales the difference. Unsigned wrapping keeps this
        // exact: choosing 2 over 5 computes 2-5 = 0xFFFFFFFD, and adding 5 wraps back to 2.
        typeName(ShaderType::Uint, w);
        text("(");
        operand(select, 0, ShaderType::Bool, w);
        text(")*(");
        operand(select, 1, ShaderType::Uint, w);
        text("-");
        operand(select, 2, ShaderType::Uint, w);
        text(")+");
        operand(select, 2, ShaderType::Uint, w);
    } else {
        // mix returns its first argument at weight 0 and its second at weight 1, so the value for
        // false comes first.
        text("mix(");
        operand(select, 2, ShaderType::Float, w);
        text(",");
        operand(select, 1, ShaderType::Float, w);
        text(",");
        typeName(ShaderType::Float, w);
        text("(");
        operand(select, 0, ShaderType::Bool, w);
        text("))");
    }
    text(";\n");
}

// Writes one instruction and only then records its result type. When a float in register 3 is
// turned into its bits in the same register, the text must assign i0003.x from f0003.x; recording
// the type early would make the operand read i0003. Stores and control flow leave the recorded
// types unchanged.
void ShaderTextWriter::emit(const IrInstruction& inst)
{
    pendingRegister_ = kIrNone;
    writeInstruction(inst);
    if (pendingRegister_ != kIrNone) {
        if (pendingRegister_ >= writtenType_.size()) {
            writtenType_.resize(std::size_t{pendingRegister_} + 1, ShaderType::None);
        }
        writtenType_[pendingRegister_] = static_cast<std::uint8_t>(pendingType_);
    }
}

// A case that breaks gets the shared semicolon and newline at the end. Cases that return have
// ended their own line or, like the loop braces, take no semicolon.
void ShaderTextWriter::writeInstruction(const IrInstruction& inst)
{
    const std::uint32_t w = std::clamp<std::uint32_t>(inst.width, 1, 4);
    const std::uint32_t own = concrete(slotFlagToCode(inst.flags));
    // Result and operand types are separate because comparisons read floats or unsigned values and
    // yield booleans.
    const auto binary = [&](std::uint32_t result, std::uint32_t operands, std::string_view infix) {
        destination(inst, result);
        operand(inst, 0, operands, w);
        text(infix);
        operand(inst, 1, operands, w);
    };
    switch (irOpOf(inst.op)) {
    case IrOp::Load:
        destination(inst, ShaderType::None);
        loadedValue(inst, own, w, kIdentity);
        break;
    case IrOp::Store:
        writeStore(inst);
        return;
    case IrOp::UnpackLo32: {
        destination(inst, own);
        typeName(own, w);
        text("(");
        // Interleaves the low lanes of both operands. At width 4 the constructor holds a.x, a.y,
        // b.x, b.y, and .xzyw reorders them to a.x, b.x, a.y, b.y; at width 2 one lane from each
        // is already in order.
        operand(inst, 0, own, w <= 2 ? 1 : 2);
        text(",");
        operand(inst, 1, own, w <= 2 ? 1 : 2);
        text(")");
        if (w > 2) {
            text(std::string_view(".xzyw", 1 + w));
        }
        break;
    }
    case IrOp::ShlImm:
    case IrOp::ShrImm:
        destination(inst, ShaderType::Uint);
        // The operand is read as unsigned, so a right shift fills with zeros. The count is the
        // immediate, repeated over the lanes when there are several.
        operand(inst, 0, ShaderType::Uint, w);
        text(inst.op == irOpIndex(IrOp::ShlImm) ? "<<" : ">>");
        if (w > 1) {
            typeName(ShaderType::Uint, w);
        }
        text("(");
        hexConstant(inst.imm);
        text(")");
        break;
    case IrOp::And:
        binary(own, own, own == ShaderType::Bool ? "&&" : "&");
        break;
    case IrOp::Or:
        binary(own, own, own == ShaderType::Bool ? "||" : "|");
        break;
    case IrOp::AndNot:
        destination(inst, own);
        text(own == ShaderType::Bool ? "(!" : "(~");
        operand(inst, 0, own, w);
        text(own == ShaderType::Bool ? ")&&" : ")&");
        operand(inst, 1, own, w);
        break;
    case IrOp::Xor:
        if (own == ShaderType::Bool) {
            destination(inst, own);
            text("(");
            operand(inst, 0, ShaderType::Bool, w);
            text("||");
            operand(inst, 1, ShaderType::Bool, w);
            text(")&&!(");
            operand(inst, 0, ShaderType::Bool, w);
            text("&&");
            operand(inst, 1, ShaderType::Bool, w);
            text(")");
        } else {
            destination(inst, own);
            operand(inst, 0, ShaderType::Uint, w);
            text("^");
            operand(inst, 1, ShaderType::Uint, w);
        }
        break;
    case IrOp::Not:
        destination(inst, own);
        text(own == ShaderType::Bool ? "!" : "~");
        operand(inst, 0, own, w);
        break;
    case IrOp::Select:
        writeSelect(inst);
        return;
    // Graph integers are signed: both conversions go through the signed type.
    case IrOp::IntToFloat:
        destination(inst, ShaderType::Float);
        typeName(ShaderType::Float, w);
        text("(");
        // The bits 0xFFFFFFFF become -1.0 this way, where a direct conversion from unsigned would
        // give about 4294967296.
        text(syntax_.signedTypeNames[w]);
        text("(");
        operand(inst, 0, ShaderType::Uint, w);
        text("))");
        break;
    case IrOp::FloatToInt:
        destination(inst, ShaderType::Uint);
        typeName(ShaderType::Uint, w);
        text("(");
        // The fraction is dropped towards zero: -2.7 becomes -2 and is held as 0xFFFFFFFE.
        text(syntax_.signedTypeNames[w]);
        text("(");
        operand(inst, 0, ShaderType::Float, w);
        text("))");
        break;
    case IrOp::FloatBitsToUint:
        destination(inst, ShaderType::Uint);
        text(syntax_.floatAsBits);
        operand(inst, 0, ShaderType::Float, w);
        text(")");
        break;
    case IrOp::UintBitsToFloat:
        destination(inst, ShaderType::Float);
        text(syntax_.bitsAsFloat);
        operand(inst, 0, ShaderType::Uint, w);
        text(")");
        break;
    case IrOp::Add:
        binary(ShaderType::Float, ShaderType::Float, "+");
        break;
    case IrOp::Sub:
        binary(ShaderType::Float, ShaderType::Float, "-");
        break;
    case IrOp::Mul:
        binary(ShaderType::Float, ShaderType::Float, "*");
        break;
    case IrOp::Div:
        binary(ShaderType::Float, ShaderType::Float, "/");
        break;
    case IrOp::Log:
        call(syntax_.log, inst);
        break;
    case IrOp::Log2:
        call(syntax_.log2, inst);
        break;
    case IrOp::Exp2:
        call(syntax_.exp2, inst);
        break;
    case IrOp::Sin:
        call(syntax_.sin, inst);
        break;
    case IrOp::Cos:
        call(syntax_.cos, inst);
        break;
    case IrOp::Abs:
        call(syntax_.abs, inst);
        break;
    case IrOp::Ceil:
        call(syntax_.ceil, inst);
        break;
    case IrOp::Floor:
        call(syntax_.floor, inst);
        break;
    case IrOp::Trunc:
        call(syntax_.trunc, inst);
        break;
    case IrOp::Rsqrt:
        call(syntax_.rsqrt, inst);
        break;
    case IrOp::Sqrt:
        call(syntax_.sqrt, inst);
        break;
    case IrOp::Neg:
        destination(inst, ShaderType::Float);
        text("-(");
        operand(inst, 0, ShaderType::Float, w);
        text(")");
        break;
    case IrOp::IAdd:
        binary(ShaderType::Uint, ShaderType::Uint, "+");
        break;
    case IrOp::ISub:
        binary(ShaderType::Uint, ShaderType::Uint, "-");
        break;
    case IrOp::IMul:
        binary(ShaderType::Uint, ShaderType::Uint, "*");
        break;
    case IrOp::Eq:
        binary(ShaderType::Bool, ShaderType::Float, "==");
        break;
    case IrOp::Ne:
        binary(ShaderType::Bool, ShaderType::Float, "!=");
        break;
    case IrOp::Lt:
        binary(ShaderType::Bool, ShaderType::Float, "<");
        break;
    case IrOp::Le:
        binary(ShaderType::Bool, ShaderType::Float, "<=");
        break;
    case IrOp::Ge:
        binary(ShaderType::Bool, ShaderType::Float, ">=");
        break;
    case IrOp::Gt:
        binary(ShaderType::Bool, ShaderType::Float, ">");
        break;
    case IrOp::IEq:
        // Compares all 32 bits as integers, whereas Eq compares floats, under which 0.0 equals
        // -0.0 and NaN equals nothing.
        binary(ShaderType::Bool, ShaderType::Uint, "==");
        break;
    case IrOp::RoundEven:
        destination(inst, ShaderType::Float);
        text(syntax_.roundNearest);
        text("(");
        operand(inst, 0, ShaderType::Float, w);
        if (syntax_.roundNearestAddsHalf) {
            text("+");
            if (w > 1) {
                typeName(ShaderType::Float, w);
            }
            text("(0.5)");
        }
        text(")");
        break;
    case IrOp::Min:
    case IrOp::Max:
        destination(inst, ShaderType::Float);
        text(inst.op == irOpIndex(IrOp::Min) ? syntax_.min : syntax_.max);
        text("(");
        operand(inst, 0, ShaderType::Float, w);
        text(",");
        operand(inst, 1, ShaderType::Float, w);
        text(")");
        break;
    case IrOp::Sample:
        destination(inst, ShaderType::Float);
        writeSampleExpression(inst);
        break;
    case IrOp::LoopBegin:
        // The loop has no condition of its own; BreakIf writes the exit inside it.
        text("while(true) {\n");
        return;
    case IrOp::LoopEnd:
        text("}\n");
        return;
    case IrOp::BreakIf:
        text("if(");
        operand(inst, 0, ShaderType::Bool, 1);
        text(") break");
        break;
    default:
        // Folded and expanded operations never reach the text targets.
        return;
    }
    text(";\n");
}

void ShaderTextWriter::finishText(std::string_view closing)
{
    // A mask of 1 means only the x lane was ever stored, so x is copied to y, z and w. This and
    // the closing text must precede seal, which hashes the payload up to the cursor.
    if (outputMask_ == 1) {
        text(syntax_.output);
        text(".yzw=");
        text(syntax_.output);
        text(".xxx;");
    }
    text(closing);
    ShaderBlobHeader::seal(cursor_, frame_.blobStart);
}
