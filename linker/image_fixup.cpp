/*
 * Resolves one fix-up at a time against a table with a row per kind. The row gives the field's
 * width and alignment and a function that turns the old contents and the resolved value into the
 * word to store. Every check comes before the single store, so a refused fix-up leaves the field's
 * bytes unchanged.
 */
#include "linker/image_fixup.h"

namespace {

// Ignores the old contents, so a placeholder is replaced, not added to. 0xFFFFFFFF still fits;
// 0x100000000 is refused.
bool storeU32(std::uint64_t, std::uint64_t value, std::uint64_t& word)
{
    if (value > 0xFFFFFFFFu) {
        return false;
    }
    word = value;
    return true;
}

// Every kind the linker resolves; the engine binary format appends its rows.
constexpr FixupKindRow kFixupKinds[] = {
    // kind                width align compute    name
    {kFixupBlockOffset,    4,    1,    storeU32,  "block offset"},
    {kFixupNodeIndex,      4,    1,    storeU32,  "node index"},
};

std::uint64_t loadField(const std::uint8_t* p, std::uint8_t width)
{
    std::uint64_t value = 0;
    for (std::uint8_t i = 0; i < width; ++i) {
        // Widened before the shift, so a high byte cannot reach the sign bit of an int. Bytes 34
        // 12 00 00 load as 0x1234.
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
    // The offset is compared first so that the subtraction cannot wrap. With length 10 and offset
    // 7, 3 bytes remain, too few for a 4-byte field.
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
