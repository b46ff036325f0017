/*
 * Builds operands and packs them into instruction tokens. The factory functions fill the fields,
 * the swizzle and modifier methods then change a source in place, and encode finally writes the
 * operand token, an optional modifier token and the indices or values. tokenCount and encode both
 * rely on indexDimension, so the length announced in an opcode token matches what is written.
 */
#include "linker/codegen/dxbc/dxbc_operand.h"

namespace {

constexpr std::uint32_t kSignBit = 0x80000000u;

DxbcOperand indexed(std::uint32_t type, std::uint32_t mode, std::uint32_t selection, std::uint32_t index)
{
    DxbcOperand operand;
    operand.type = type;
    operand.componentCode = 2;
    operand.selectionMode = mode;
    operand.selection = selection;
    operand.values[0] = index;
    return operand;
}

} // namespace

std::uint32_t widthSwizzle(std::uint32_t width)
{
    // Width 0 is treated like width 1, and widths above 4 like 4.
    constexpr std::uint32_t kByWidth[] = {DxbcSwizzle::Xxxx, DxbcSwizzle::Xxxx, DxbcSwizzle::Xyyy,
                                          DxbcSwizzle::Xyzz, DxbcSwizzle::Xyzw};
    return kByWidth[width > 4 ? 4 : width];
}

std::uint32_t composeSwizzle(std::uint32_t t, std::uint32_t s)
{
    // Example: t = yzww (0xF9) read through s = xyyy (0x54) picks components 0, 1, 1, 1 of t and
    // gives yzzz (0xA9).
    std::uint32_t result = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const std::uint32_t selector = s >> (2 * i) & 3;
        result |= (t >> (2 * selector) & 3) << (2 * i);
    }
    return result;
}

std::uint32_t shiftSwizzle(std::uint32_t comp)
{
    constexpr std::uint32_t kByComponent[] = {0xE4, 0xF9, 0xFE, 0xFF};
    return kByComponent[comp & 3];
}

DxbcOperand DxbcOperand::tempMask(std::uint32_t index, std::uint32_t mask)
{
    return indexed(DxbcOperandType::Temp, 0, mask, index);
}

DxbcOperand DxbcOperand::tempSwizzle(std::uint32_t index, std::uint32_t swizzle)
{
    return indexed(DxbcOperandType::Temp, 1, swizzle, index);
}

DxbcOperand DxbcOperand::outputMask(std::uint32_t index, std::uint32_t mask)
{
    return indexed(DxbcOperandType::Output, 0, mask, index);
}

DxbcOperand DxbcOperand::inputSwizzle(std::uint32_t index, std::uint32_t swizzle)
{
    return indexed(DxbcOperandType::Input, 1, swizzle, index);
}

DxbcOperand DxbcOperand::constantBuffer(std::uint32_t buffer, std::uint32_t index, std::uint32_t swizzle)
{
    DxbcOperand operand = indexed(DxbcOperandType::ConstantBuffer, 1, swizzle, buffer);
    operand.values[1] = index;
    return operand;
}

DxbcOperand DxbcOperand::resource(std::uint32_t index, std::uint32_t swizzle)
{
    return indexed(DxbcOperandType::Resource, 1, swizzle, index);
}

DxbcOperand DxbcOperand::sampler(std::uint32_t index)
{
    // The component code stays 0, so token() leaves out the selection bits.
    DxbcOperand operand;
    operand.type = DxbcOperandType::Sampler;
    operand.values[0] = index;
    return operand;
}

DxbcOperand DxbcOperand::null() { return DxbcOperand{}; }

DxbcOperand DxbcOperand::immediate(const std::uint32_t* values, std::uint32_t count)
{
    DxbcOperand operand;
    operand.type = DxbcOperandType::Immediate32;
    operand.componentCode = count == 1 ? 1 : 2;
    // Any count other than 1 reads four values, so the array must hold four.
    for (std::uint32_t i = 0; i < (count == 1 ? 1u : 4u); ++i) {
        operand.values[i] = values[i];
    }
    return operand;
}

DxbcOperand DxbcOperand::immediate4(std::uint32_t v0, std::uint32_t v1, std::uint32_t v2, std::uint32_t v3)
{
    const std::uint32_t values[4] = {v0, v1, v2, v3};
    return immediate(values, 4);
}

std::uint32_t DxbcOperand::indexDimension() const
{
    switch (type) {
    case DxbcOperandType::Temp:
    case DxbcOperandType::Input:
    case DxbcOperandType::Output:
    case DxbcOperandType::Sampler:
    case DxbcOperandType::Resource:
        return 1;
    case DxbcOperandType::ConstantBuffer:
        return 2;
    default:
        return 0;
    }
}

std::uint32_t DxbcOperand::tokenCount() const
{
    // A four-value immediate takes 5 tokens, a constant buffer operand 3, or 4 with a modifier.
    const std::uint32_t payload = isImmediate() ? (componentCode == 1 ? 1 : 4) : indexDimension();
    return 1 + (extended != 0 ? 1 : 0) + payload;
}

std::uint32_t DxbcOperand::token() const
{
    // Example: r3 with mask xyz gives 0x00100072; the register number 3 follows as a separate
    // token.
    std::uint32_t token = componentCode & 3;
    if (componentCode == 2) {
        token |= (selectionMode & 3) << 2 | (selection & 0xFF) << 4;
    }
    token |= (type & 0xFF) << 12 | indexDimension() << 20;
    if (extended != 0) {
        token |= 0x80000000u;
    }
    return token;
}

void DxbcOperand::encode(std::uint32_t* out) const
{
    *out++ = token();
    if (extended != 0) {
        *out++ = extended;
    }
    const std::uint32_t payload = tokenCount() - 1 - (extended != 0 ? 1 : 0);
    for (std::uint32_t i = 0; i < payload; ++i) {
        *out++ = values[i];
    }
}

void DxbcOperand::applySwizzle(std::uint32_t s)
{
    if (!isImmediate()) {
        // This treats selection as a swizzle, so it suits operands in swizzle mode and not those
        // with a write mask.
        selection = composeSwizzle(selection, s);
        return;
    }
    // The values are copied first because the loop below overwrites them while it still reads from
    // the old order.
    std::uint32_t widened[4];
    for (unsigned i = 0; i < 4; ++i) {
        widened[i] = values[componentCode == 1 ? 0 : i];
    }
    for (unsigned i = 0; i < 4; ++i) {
        values[i] = widened[s >> (2 * i) & 3];
    }
    componentCode = 2;
}

void DxbcOperand::negate()
{
    if (isImmediate()) {
        for (std::uint32_t& value : values) {
            value ^= kSignBit;
        }
        return;
    }
    // Toggles, so a second call undoes the first: 0 becomes 0x41, then 0x01, which still takes a
    // token. An absolute operand goes from 0x81 to 0xC1, the negated absolute value.
    extended = (extended ^ 0x40) | 1;
}

void DxbcOperand::absolute()
{
    if (isImmediate()) {
        for (std::uint32_t& value : values) {
            value &= ~kSignBit;
        }
        return;
    }
    // Replaces an earlier negation, which has no effect under an absolute value.
    extended = DxbcModifier::Absolute;
}

std::uint32_t dxbcOpcodeToken(std::uint32_t opcode, std::uint32_t length, bool testNonZero)
{
    // The length field has 7 bits. Example: a mov of a four-value immediate to a temp has 1 + 2 +
    // 5 = 8 tokens and starts with 0x08000036.
    return (opcode & 0x7FF) | (testNonZero ? 1u << 18 : 0u) | (length & 0x7F) << 24;
}
