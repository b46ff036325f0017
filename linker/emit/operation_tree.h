// Operation trees of operation-tree nodes: records in the data chunk that
// place patterns or input images (leaves) under selectors and repeaters.
// NodeTranslator::translateReference turns each record into one block; this
// header holds what that translation shares.
#pragma once

#include "linker/base/byte_span.h"
#include "linker/base/linker_allocator.h"

#include <cstdint>

class ImageBlock;

// Operation records of one tree, by data offset. An entry exists from the
// moment its record starts translating: while block is null the record is
// still in progress, so a child that refers back to an ancestor is a cycle
// and is refused instead of recursing forever.
struct OperationMemoEntry {
    ImageBlock* block = nullptr;
    bool inProgress = true;
};
using OperationMemo = LinkerMap<std::uint64_t, OperationMemoEntry>;

namespace OperationTree {

// Operation codes of W0-2.
constexpr std::uint32_t kLeaf = 0;
constexpr std::uint32_t kSelector2 = 1;
constexpr std::uint32_t kSelectorN = 2;
constexpr std::uint32_t kRepeater = 3;

// The slot mode shared by a tree: 0 no input drawn yet, 1 fixed slots only,
// 2 a dynamic slot was drawn, 3 the node's input list is too long for byte
// slot numbers.
constexpr std::uint32_t kSlotModeNone = 0;
constexpr std::uint32_t kSlotModeFixed = 1;
constexpr std::uint32_t kSlotModeDynamic = 2;
constexpr std::uint32_t kSlotModeWide = 3;

// Fix-up kind of a byte holding an input slot to be renumbered.
constexpr std::int32_t kFixupSlotByte = 19;

// Deeper trees than this are refused: a chain of distinct records is bounded
// only by the data chunk, and each level costs a stack frame.
constexpr std::uint32_t kMaxDepth = 256;

struct Extent {
    float x = 0.0f;
    float y = 0.0f;
};

// The axis-aligned extent of a rectangle of size b x c turned by d turns,
// from pair C (mode W25-26) and scalar D (mode W27-28) of a leaf's parameter
// data. params is positioned on pair C's words (a copy: nothing is consumed).
Extent rotatedExtent(std::uint32_t word, ByteSpan params);

} // namespace OperationTree
