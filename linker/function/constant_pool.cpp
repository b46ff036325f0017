#include "linker/function/constant_pool.h"

#include <algorithm>

namespace {

// Words each pool section stores per value.
std::uint32_t sectionWords(const ConstantEntry& entry)
{
    if (entry.sizeClass > 2) {
        return 4;
    }
    return entry.sizeClass == 2 ? 2 : 1;
}

std::uint32_t matchWidth(const ConstantEntry& entry) { return std::clamp<std::uint32_t>(entry.width, 1, 4); }

// Lexicographic, unsigned, over the first n words.
int compareWords(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

void sortByWords(ProgramVector<std::uint32_t>& list, const ProgramVector<ConstantEntry>& constants, std::uint32_t n)
{
    // Entry order breaks ties, so equal inputs always give equal output.
    std::sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = compareWords(constants[a].value, constants[b].value, n);
        return c != 0 ? c < 0 : a < b;
    });
}

// Appends each listed value that differs from the one before it and points
// every listed entry at its words.
void appendSection(ProgramVector<std::uint32_t>& list, ProgramVector<ConstantEntry>& constants,
                   ProgramVector<std::uint32_t>& poolWords, std::uint32_t n)
{
    sortByWords(list, constants, n);
    poolWords.reserve(poolWords.size() + std::size_t{n} * list.size());
    const std::uint32_t* previous = nullptr;
    for (std::uint32_t index : list) {
        ConstantEntry& entry = constants[index];
        if (previous == nullptr || compareWords(previous, entry.value, n) != 0) {
            poolWords.insert(poolWords.end(), entry.value, entry.value + n);
        }
        entry.poolOffset = static_cast<std::uint32_t>(poolWords.size() - n);
        previous = entry.value;
    }
}

// Row of the 4-word section whose first width words equal the entry's,
// found by a lower-bound search on the first n words; -1 when none.
std::int64_t findRowPrefix(const ProgramVector<std::uint32_t>& poolWords, std::uint64_t rows,
                           const ConstantEntry& entry, std::uint32_t n)
{
    std::uint64_t low = 0;
    std::uint64_t high = rows;
    while (low < high) {
        const std::uint64_t mid = low + (high - low) / 2;
        if (compareWords(&poolWords[mid * 4], entry.value, n) < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low == rows || compareWords(&poolWords[low * 4], entry.value, matchWidth(entry)) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(low);
}

// Places the entries of one short class: reused rows first, then a section
// of their own for the rest.
void placeShortClass(ProgramVector<ConstantEntry>& constants, ProgramVector<std::uint32_t>& poolWords,
                     ProgramVector<std::uint32_t>& poolWork, std::uint64_t rows, std::uint32_t n)
{
    poolWork.clear();
    for (std::uint32_t i = 0; i < constants.size(); ++i) {
        ConstantEntry& entry = constants[i];
        if (sectionWords(entry) != n) {
            continue;
        }
        const std::int64_t row = findRowPrefix(poolWords, rows, entry, n);
        if (row >= 0) {
            entry.poolOffset = static_cast<std::uint32_t>(row * 4);
        } else {
            poolWork.push_back(i);
        }
    }
    appendSection(poolWork, constants, poolWords, n);
}

} // namespace

void buildConstantPool(ProgramVector<ConstantEntry>& constants, ProgramVector<std::uint32_t>& poolWords,
                       ProgramVector<std::uint32_t>& poolWork)
{
    poolWork.reserve(constants.size());
    poolWords.clear();
    poolWork.clear();

    bool occurs[5] = {};
    for (std::uint32_t i = 0; i < constants.size(); ++i) {
        const std::uint32_t words = sectionWords(constants[i]);
        occurs[words] = true;
        if (words == 4) {
            poolWork.push_back(i);
        }
    }
    if (occurs[4]) {
        appendSection(poolWork, constants, poolWords, 4);
    }
    const std::uint64_t rows = poolWords.size() / 4;
    if (occurs[2]) {
        placeShortClass(constants, poolWords, poolWork, rows, 2);
    }
    if (occurs[1]) {
        placeShortClass(constants, poolWords, poolWork, rows, 1);
    }
    poolWords.resize((poolWords.size() + 15) / 16 * 16, 0);
}
