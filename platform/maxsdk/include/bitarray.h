// A resizable array of bits (the host's mapping-channel requirement sets).
#pragma once

#include <vector>

class BitArray {
public:
    BitArray() = default;
    explicit BitArray(int size) { SetSize(size); }
    int GetSize() const { return static_cast<int>(bits_.size()); }
    // Keeps the bits below the new size; new bits are clear.
    void SetSize(int size) { bits_.resize(size > 0 ? static_cast<std::size_t>(size) : 0, false); }
    void Set(int i) { at(i, true); }
    void Clear(int i) { at(i, false); }
    void ClearAll() { bits_.assign(bits_.size(), false); }
    // Bits outside the array read as clear.
    bool operator[](int i) const { return i >= 0 && i < GetSize() && bits_[static_cast<std::size_t>(i)]; }
    int NumberSet() const
    {
        int n = 0;
        for (bool bit : bits_) n += bit ? 1 : 0;
        return n;
    }

private:
    // Setting a bit past the end grows the array.
    void at(int i, bool value)
    {
        if (i < 0) return;
        if (i >= GetSize()) SetSize(i + 1);
        bits_[static_cast<std::size_t>(i)] = value;
    }
    std::vector<bool> bits_;
};
