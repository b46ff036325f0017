// MaxSDK::Array: a growable array whose element access is checked and
// raises MaxSDK::Util::OutOfRangeException for an index outside it.
#pragma once

#include "maxexceptions.h"

#include <cstddef>
#include <vector>

namespace MaxSDK {

// Storage and growth are left to a std::vector; indexing adds a bounds check in front of it, while
// iteration goes straight to the vector's own iterators.
template <typename T>
class Array {
public:
    Array() = default;
    std::size_t length() const { return items_.size(); }
    bool isEmpty() const { return items_.empty(); }
    T& operator[](std::size_t i)
    {
        // The index is unsigned, so a negative int converts to a huge value and throws here too;
        // on an empty array even index 0 throws, since 0 >= 0.
        if (i >= items_.size()) {
            throw Util::OutOfRangeException();
        }
        return items_[i];
    }
    const T& operator[](std::size_t i) const
    {
        if (i >= items_.size()) {
            throw Util::OutOfRangeException();
        }
        return items_[i];
    }
    // Returns the array itself so calls can be chained; growth may reallocate, which invalidates
    // earlier element references and iterators.
    Array& append(const T& value)
    {
        items_.push_back(value);
        return *this;
    }
    void removeAll() { items_.clear(); }
    // Only non-const iterators exist, so a const Array is walked by length() and index.
    typename std::vector<T>::iterator begin() { return items_.begin(); }
    typename std::vector<T>::iterator end() { return items_.end(); }

private:
    std::vector<T> items_;
};

} // namespace MaxSDK
