// The host's plain table of values (pointers, as the host's registries keep).
#pragma once

#include <algorithm>
#include <vector>

template <typename T>
class Tab {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Appends `count` items from `items`; returns the index of the first.
    int Append(int count, const T* items)
    {
        int at = Count();
        for (int i = 0; items != nullptr && i < count; ++i) {
            items_.push_back(items[i]);
        }
        return at;
    }
    // Deletes `count` items from `start` (as many as there are); returns the new count.
    int Delete(int start, int count)
    {
        if (start >= 0 && start < Count() && count > 0) {
            auto first = items_.begin() + start;
            items_.erase(first, first + std::min(count, Count() - start));
        }
        return Count();
    }
    void ZeroCount() { items_.clear(); }
    // Index of the first item equal to `item`, -1 when none.
    int Find(const T& item) const
    {
        auto found = std::find(items_.begin(), items_.end(), item);
        return found != items_.end() ? static_cast<int>(found - items_.begin()) : -1;
    }
    T& operator[](int i) { return items_[static_cast<std::size_t>(i)]; }
    const T& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }

private:
    std::vector<T> items_;
};
