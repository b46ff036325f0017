// A table of shared references in which an empty reference marks a free
// slot, with the index of the lowest free slot (or the length when none is
// free). The graph states keep the images and texts their input values
// refer to in such tables.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>
#include <memory>

namespace Korvane::Details {

template <class T>
class SlotTable {
public:
    using Ref = std::shared_ptr<T>;

    // Empties slot i; the first-free index becomes the smaller of itself and i.
    void release(std::uint64_t i)
    {
        if (i >= slots_.size()) {
            return;
        }
        slots_[i].reset();
        if (i < firstFree_) {
            firstFree_ = i;
        }
    }

    // Puts `ref` into the first free slot (or a new one at the end) and
    // returns that slot.
    std::uint64_t store(Ref ref)
    {
        if (firstFree_ < slots_.size()) {
            const std::uint64_t slot = firstFree_;
            slots_[slot] = std::move(ref);
            do {
                ++firstFree_;
            } while (firstFree_ < slots_.size() && slots_[firstFree_]);
            return slot;
        }
        slots_.push_back(std::move(ref));
        firstFree_ = slots_.size();
        return slots_.size() - 1;
    }

    // The reference in slot i; empty for a free or missing slot.
    Ref at(std::uint64_t i) const { return i < slots_.size() ? slots_[i] : Ref(); }
    std::uint64_t size() const { return slots_.size(); }
    std::uint64_t firstFree() const { return firstFree_; }

private:
    Vector<Ref> slots_;
    std::uint64_t firstFree_ = 0;
};

} // namespace Korvane::Details
