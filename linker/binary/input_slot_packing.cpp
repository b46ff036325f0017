/*
 * Each input first tries to fill a gap left by earlier alignment and otherwise extends the block;
 * positions stay relative to the block until base_ is added to the returned slot.
 */
#include "linker/binary/input_slot_packing.h"

#include <algorithm>

std::uint32_t InputSlotPacking::takeFreeRun(std::uint32_t width)
{
    for (std::size_t i = 0; i < free_.size(); ++i) {
        const std::uint32_t p = free_[i];
        if (width == 1) {
            free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
            return p;
        }
        // After widths 1 and 3 the list holds 1, 2, 3: a 2-word value passes over odd 1, takes 2
        // and 3, and leaves 1.
        if (p % 2 == 0 && i + 1 < free_.size() && free_[i + 1] == p + 1) {
            const auto first = free_.begin() + static_cast<std::ptrdiff_t>(i);
            free_.erase(first, first + 2);
            return p;
        }
    }
    return kNoSlot;
}

std::uint32_t InputSlotPacking::place(const std::uint32_t* values, std::uint32_t width)
{
    if (width == 0 || width > kMaxValueWords) {
        return kNoSlot;
    }
    std::uint32_t position = width <= 2 ? takeFreeRun(width) : kNoSlot;
    if (position == kNoSlot) {
        const std::uint32_t alignment = width == 3 ? 4 : width;
        const std::uint32_t aligned = (used_ + alignment - 1) / alignment * alignment;
        for (std::uint32_t hole = used_; hole < aligned; ++hole) {
            free_.push_back(hole);
        }
        position = aligned;
        used_ = aligned + width;
        // Holes and value words alike get the free mark here; the copy below overwrites just the
        // value's words.
        words_.resize(used_, kFreeWord);
    }
    std::copy(values, values + width, words_.begin() + position);
    return base_ + position;
}

void InputSlotPacking::finish()
{
    // Holes were stored as free words when the range grew over them, and
    // keep that mark until an input takes them.
    free_.clear();
    // Rounds 5 words up to 8, for example; used_ is left alone, so inputWords() still excludes the
    // padding.
    words_.resize((words_.size() + 3) / 4 * 4, kPaddingWord);
}
