#include "linker/image/image_fixup.h"

#include "linker/image/binary_fixup_kinds.h"

namespace {

bool storeU32(std::uint64_t, std::uint64_t value, std::uint64_t& word)
{
    if (value > 0xFFFFFFFFu) {
        return false;
    }
    word = value;
    return true;
}

bool storeU16(std::uint64_t, std::uint64_t value, std::uint64_t& word)
{
    if (value > 0xFFFFu) {
        return false;
    }
    word = value;
    return true;
}

// The field already holds an operand; the value is added to it in 16 bits.
bool addU16(std::uint64_t existing, std::uint64_t value, std::uint64_t& word)
{
    return value <= 0xFFFFu && storeU16(0, existing + value, word);
}

// A 32-bit displacement to slot or pool word value: value * 4.
bool wordDisplacement(std::uint64_t, std::uint64_t value, std::uint64_t& word)
{
    return value <= 0xFFFFFFFFu / 4 && storeU32(0, value * 4, word);
}

// A displacement that keeps the byte offset (low two bits) of the field
// inside the slot's word.
bool slotDisplacement(std::uint64_t existing, std::uint64_t value, std::uint64_t& word)
{
    return value <= 0xFFFFFFFFu && wordDisplacement(0, (existing & 3u) + value, word);
}

// An ARM64 load/store or move instruction with its 16-bit immediate k in
// bits 5-20. The new immediate is (k + value) * 4, which must stay below
// 2^16: the sum is stored shifted by 7 (bits 7-20), clearing bits 5-6.
//
//   31        21 20                 5 4    0
//  +------------+--------------------+------+
//  |   opcode   |     immediate      |  Rt  |
//  +------------+--------------------+------+
bool arm64Immediate(std::uint64_t existing, std::uint64_t value, std::uint64_t& word)
{
    const std::uint64_t k = (existing >> 5) & 0xFFFFu;
    if (value >= 16384 || k + value >= 16384) {
        return false;
    }
    word = (existing & 0xFFE0001Fu) | ((k + value) << 7);
    return true;
}

// Every kind the linker resolves; the engine binary format appends its rows.
constexpr FixupKindRow kFixupKinds[] = {
    // kind                         width align compute           name
    {kFixupBlockOffset,           4,    1,    storeU32,         "block offset"},
    {kFixupNodeIndex,             4,    1,    storeU32,         "node index"},
    {kFixupInputSlotU16,          2,    1,    addU16,           "input slot operand"},
    {kFixupCategory1U16,          2,    1,    storeU16,         "category 1 slot operand"},
    {kFixupCategory2U16,          2,    1,    storeU16,         "category 2 slot operand"},
    {kFixupCategory3U16,          2,    1,    storeU16,         "category 3 slot operand"},
    {kFixupInputSlotDisplacement, 4,    1,    slotDisplacement, "input slot displacement"},
    {kFixupCategory1Displacement, 4,    1,    wordDisplacement, "category 1 slot displacement"},
    {kFixupCategory2Displacement, 4,    1,    wordDisplacement, "category 2 slot displacement"},
    {kFixupCategory3Displacement, 4,    1,    wordDisplacement, "category 3 slot displacement"},
    {kFixupPoolDisplacement,      4,    1,    wordDisplacement, "constant pool displacement"},
    {kFixupInputSlotImmediate,    4,    4,    arm64Immediate,   "input slot immediate"},
    {kFixupCategory1Immediate,    4,    4,    arm64Immediate,   "category 1 slot immediate"},
    {kFixupCategory2Immediate,    4,    4,    arm64Immediate,   "category 2 slot immediate"},
    {kFixupCategory3Immediate,    4,    4,    arm64Immediate,   "category 3 slot immediate"},
    {kFixupPoolImmediate,         4,    4,    arm64Immediate,   "constant pool immediate"},
};

std::uint64_t loadField(const std::uint8_t* p, std::uint8_t width)
{
    std::uint64_t value = 0;
    for (std::uint8_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    }
    return value;
}

void storeField(std::uint8_t* p, std::uint8_t width, std::uint64_t value)
{
    for (std::uint8_t i = 0; i < width; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace

const FixupKindRow* findFixupKind(std::int32_t kind)
{
    for (const FixupKindRow& row : kFixupKinds) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

FixupStatus applyFixup(std::uint8_t* bytes, std::uint64_t length, const ImageFixup& fixup, std::uint64_t value)
{
    const FixupKindRow* row = findFixupKind(fixup.kind);
    if (row == nullptr) {
        return FixupStatus::unknownKind;
    }
    if (bytes == nullptr || fixup.offset > length || length - fixup.offset < row->width) {
        return FixupStatus::fieldOutOfRange;
    }
    std::uint8_t* field = bytes + fixup.offset;
    std::uint64_t word = 0;
    if (!row->compute(loadField(field, row->width), value, word)) {
        return FixupStatus::valueOutOfRange;
    }
    if (fixup.offset % row->alignment != 0) {
        return FixupStatus::misaligned;
    }
    storeField(field, row->width, word);
    return FixupStatus::applied;
}
