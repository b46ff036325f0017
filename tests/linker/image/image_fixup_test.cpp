/*
 * Tests applying one fix-up to a window of bytes, driven by a table. Each row gives the window,
 * the fix-up and the value, and states the status and the bytes expected afterwards. A refused
 * fix-up must leave the window as it was.
 */
#include "linker/image/image_fixup.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

struct ApplyCase {
    const char* what;
    // The length told to applyFixup, which may be shorter than the 8 bytes really there.
    std::uint64_t length;
    ImageFixup fixup;
    std::uint64_t value;
    FixupStatus status;
    std::array<std::uint8_t, 8> bytes; // the 8-byte window afterwards
};

constexpr std::array<std::uint8_t, 8> kUntouched = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

// Fix-ups read as offset, kind, target. A 4-byte field at 5 would end at 9, beyond 8. For the huge
// offset, 2^64 - 2, adding 4 wraps to 2, which a plain sum check would accept.
const ApplyCase kApplyCases[] = {
    {"block offset at 0", 8, {0, 1, 0}, 0x11223344, FixupStatus::applied,
     {0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE, 0xEE, 0xEE}},
    {"node index, unaligned field", 8, {3, 2, 0}, 0x00A1B2C3, FixupStatus::applied,
     {0xEE, 0xEE, 0xEE, 0xC3, 0xB2, 0xA1, 0x00, 0xEE}},
    {"field ending at the last byte", 8, {4, 1, 0}, 0xFFFFFFFF, FixupStatus::applied,
     {0xEE, 0xEE, 0xEE, 0xEE, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"value one past 32 bits is refused, not wrapped", 8, {0, 1, 0}, 0x100000000ull,
     FixupStatus::valueOutOfRange, kUntouched},
    {"field crossing the end", 8, {5, 1, 0}, 1, FixupStatus::fieldOutOfRange, kUntouched},
    {"field in a window shorter than the field", 3, {0, 2, 0}, 1, FixupStatus::fieldOutOfRange, kUntouched},
    {"offset near 2^64 does not wrap the range check", 8, {~std::uint64_t{0} - 1, 1, 0}, 1,
     FixupStatus::fieldOutOfRange, kUntouched},
    {"kind nobody defined", 8, {0, 99, 0}, 1, FixupStatus::unknownKind, kUntouched},
    {"kind 0", 8, {0, 0, 0}, 1, FixupStatus::unknownKind, kUntouched},
};

TEST(ImageFixup, ApplyChecksRangeThenPatchesLittleEndian)
{
    for (const ApplyCase& c : kApplyCases) {
        std::array<std::uint8_t, 8> bytes = kUntouched;
        EXPECT_EQ(applyFixup(bytes.data(), c.length, c.fixup, c.value), c.status) << c.what;
        // Comparing the whole array also catches bytes written beside the field or past a short
        // length.
        EXPECT_EQ(bytes, c.bytes) << c.what;
    }
}

TEST(ImageFixup, ImageKindsAreFourByteFieldsInTheTable)
{
    for (std::int32_t kind : {kFixupBlockOffset, kFixupNodeIndex}) {
        const FixupKindRow* row = findFixupKind(kind);
        ASSERT_NE(row, nullptr) << kind;
        EXPECT_EQ(row->kind, kind);
        EXPECT_EQ(row->width, 4);
    }
    EXPECT_EQ(findFixupKind(-1), nullptr);
}

} // namespace
