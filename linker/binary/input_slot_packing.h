// Packs the default words of the live graph inputs into the engine's input
// defaults block, and gives each input the engine slot of its first word.
//
// Inputs arrive in ascending uid. 3- and 4-word values start on a multiple of
// 4 words and 2-word values on an even word; the words skipped for alignment
// go, in ascending order, to the end of a free list that later 1- and 2-word
// values search first-fit from its head (a 2-word value needs an even free
// word whose successor in the list is the next word). Words still free at the
// end hold 0xFFDDFFDD; the block is then padded with 0xFFFFFFFF words to a
// multiple of 4 words.
#pragma once

#include "linker/base/linker_allocator.h"

#include <cstdint>

class InputSlotPacking {
public:
    static constexpr std::uint32_t kFreeWord = 0xFFDDFFDDu;
    static constexpr std::uint32_t kPaddingWord = 0xFFFFFFFFu;
    static constexpr std::uint32_t kMaxValueWords = 4;

    // base: the engine slot of word 0 (slot counter 0).
    explicit InputSlotPacking(std::uint32_t base) : base_(base) {}

    // Stores width value words (1 to 4) and answers the engine slot of the
    // first one. A width outside 1 to 4 stores nothing and answers
    // kNoSlot: such a value has no words the engine could read.
    std::uint32_t place(const std::uint32_t* values, std::uint32_t width);
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

    // Marks the words still free and pads the block; call once, last.
    void finish();

    // Words used by inputs and holes (the packed range), before padding.
    std::uint32_t inputWords() const { return used_; }
    // The block's words (complete after finish).
    const LinkerVector<std::uint32_t>& words() const { return words_; }

private:
    // Position of a free run that fits width words, or kNoSlot.
    std::uint32_t takeFreeRun(std::uint32_t width);

    std::uint32_t base_;
    std::uint32_t used_ = 0;
    LinkerVector<std::uint32_t> words_;
    // Free word positions, ascending (alignment holes are appended in order
    // and always lie above every earlier one).
    LinkerVector<std::uint32_t> free_;
};
