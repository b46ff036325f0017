/*
 * Checks how buildConstantPool packs a function's constants into shared words and gives each
 * constant its offset. One test compares the exact words and offsets of a table of small pools,
 * which pins sorting, sharing and padding. The other builds a larger mixed pool and reads each
 * constant back through its offset, so it holds for any layout that keeps values and alignment
 * right.
 */
#include "linker/function/constant_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t kOne = 0x3F800000;   // 1.0
constexpr std::uint32_t kTwo = 0x40000000;   // 2.0
constexpr std::uint32_t kThree = 0x40400000; // 3.0
constexpr std::uint32_t kFour = 0x40800000;  // 4.0

// The starting poolOffset is a value no expected offset has, so an entry the build leaves
// unassigned shows up in the comparison.
ConstantEntry entry(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t width,
                    std::uint32_t sizeClass)
{
    ConstantEntry e;
    e.value[0] = a;
    e.value[1] = b;
    e.value[2] = c;
    e.value[3] = d;
    e.width = width;
    e.sizeClass = sizeClass;
    e.poolOffset = 0xDEAD; // the load instruction's index before the build
    return e;
}
ConstantEntry row(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) { return entry(a, b, c, d, 4, 4); }
// Repeats the two words in the upper half, as single() repeats its one word four times, so all
// four value words are set whatever the width.
ConstantEntry pair(std::uint32_t a, std::uint32_t b) { return entry(a, b, a, b, 2, 2); }
ConstantEntry single(std::uint32_t a) { return entry(a, a, a, a, 1, 1); }

// Rounds up to the next multiple of 16 and fills with zeros: 17 words give (17 + 15) / 16 * 16 =
// 32, while an empty list stays empty.
std::vector<std::uint32_t> padded(std::vector<std::uint32_t> words)
{
    words.resize((words.size() + 15) / 16 * 16, 0);
    return words;
}

// The offsets count words, not bytes, and run parallel to the constants in their original order,
// not in the sorted order of the pool.
struct PoolCase {
    const char* what;
    std::vector<ConstantEntry> constants;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> offsets;
};

// Rows come first, then pairs, then scalars, each group ascending and without duplicates. Later
// groups look for a match at the start of a row before they take words of their own. With rows {1,
// 2, 3, 4} and {9, 8, 7, 6}, the pair (9, 8) gets offset 4, but (3, 4) matches no row start and is
// appended at 8.
const PoolCase kPoolCases[] = {
    {"no constants: no words, no padding", {}, {}, {}},
    {"a scalar equal to the start of a row points into it",
     {row(kOne, kTwo, kThree, kFour), single(kOne)},
     padded({kOne, kTwo, kThree, kFour}),
     {0, 0}},
    {"equal rows share one row",
     {row(5, 6, 7, 8), row(1, 2, 3, 4), row(5, 6, 7, 8)},
     padded({1, 2, 3, 4, 5, 6, 7, 8}),
     {4, 0, 4}},
    {"rows ascend unsigned, class 3 takes a whole row",
     {row(0x80000000, 0, 0, 0), entry(0x7FFFFFFF, 1, 2, 1, 3, 3), row(0x7FFFFFFF, 1, 2, 0)},
     padded({0x7FFFFFFF, 1, 2, 0, 0x7FFFFFFF, 1, 2, 1, 0x80000000, 0, 0, 0}),
     {8, 4, 0}},
    {"a pair reuses the first two words of a row, not the last two",
     {row(1, 2, 3, 4), row(9, 8, 7, 6), pair(9, 8), pair(3, 4)},
     padded({1, 2, 3, 4, 9, 8, 7, 6, 3, 4}),
     {0, 4, 4, 8}},
    {"pairs of their own ascend and share",
     {pair(7, 1), pair(2, 9), pair(7, 1), pair(2, 3)},
     padded({2, 3, 2, 9, 7, 1}),
     {4, 2, 4, 0}},
    {"a scalar equal to the start of a pair gets a word of its own",
     {pair(5, 6), pair(7, 8), single(5)},
     padded({5, 6, 7, 8, 5}),
     {0, 2, 4}},
    {"scalars reuse rows found past the first",
     {row(1, 0, 0, 0), row(3, 0, 0, 0), single(3), single(2), single(2)},
     padded({1, 0, 0, 0, 3, 0, 0, 0, 2}),
     {0, 4, 4, 8, 8}},
    {"a pair of width 1 needs only its first word to match a row",
     {row(5, 9, 0, 0), entry(5, 7, 5, 7, 1, 2)},
     padded({5, 9, 0, 0}),
     {0, 0}},
    {"17 words are padded to 32",
     {row(1, 1, 1, 1), row(2, 2, 2, 2), row(3, 3, 3, 3), row(4, 4, 4, 4), single(5)},
     padded({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5}),
     {0, 4, 8, 12, 16}},
    {"class 0 and width 0 count as 1, class 5 as a row",
     {entry(3, 3, 3, 3, 0, 0), entry(1, 2, 3, 4, 4, 5)},
     padded({1, 2, 3, 4, 3}),
     {4, 0}},
};

TEST(ConstantPool, LayoutSharesValuesAndPadsToSixteenWords)
{
    for (const PoolCase& c : kPoolCases) {
        ProgramVector<ConstantEntry> constants(c.constants.begin(), c.constants.end());
        // The old contents must be replaced, not appended to, or every expected offset and word
        // would shift by two.
        ProgramVector<std::uint32_t> words = {0xAAAA, 0xBBBB}; // a previous build's pool
        ProgramVector<std::uint32_t> work;
        buildConstantPool(constants, words, work);

        EXPECT_EQ(std::vector<std::uint32_t>(words.begin(), words.end()), c.words) << c.what;
        EXPECT_EQ(words.size() % 16, 0u) << c.what;
        // Asserts rather than expects, because the loop below indexes both lists with the same i.
        ASSERT_EQ(constants.size(), c.offsets.size()) << c.what;
        for (std::size_t i = 0; i < constants.size(); ++i) {
            EXPECT_EQ(constants[i].poolOffset, c.offsets[i]) << c.what << ", constant " << i;
        }
    }
}

TEST(ConstantPool, EveryConstantReadsItsOwnValueFromThePool)
{
    // A mixed set whose answer is checked by reading each constant back.
    ProgramVector<ConstantEntry> constants;
    for (std::uint32_t i = 0; i < 40; ++i) {
        // Takes just eleven values over forty constants, so equal ones recur: i = 1 and i = 34
        // both make pair(7, 8).
        const std::uint32_t v = (i * 7) % 11;
        switch (i % 3) {
        case 0:
            constants.push_back(row(v, v + 1, i % 2, 0));
            break;
        case 1:
            constants.push_back(pair(v, v + 1));
            break;
        default:
            constants.push_back(single(v));
            break;
        }
    }
    ProgramVector<std::uint32_t> words;
    ProgramVector<std::uint32_t> work;
    buildConstantPool(constants, words, work);

    for (const ConstantEntry& c : constants) {
        // Constants above class 2 occupy a whole row, so all four words are compared; smaller ones
        // compare as many words as their width.
        const std::uint32_t n = c.sizeClass > 2 ? 4 : c.width;
        ASSERT_LE(c.poolOffset + n, words.size());
        for (std::uint32_t k = 0; k < n; ++k) {
            EXPECT_EQ(words[c.poolOffset + k], c.value[k]);
        }
        // Rows must start on a multiple of four words and pairs on a multiple of two, also when a
        // pair shares the words of a row. A scalar may sit at any word.
        if (c.sizeClass > 2) {
            EXPECT_EQ(c.poolOffset % 4, 0u);
        } else if (c.sizeClass == 2) {
            EXPECT_EQ(c.poolOffset % 2, 0u);
        }
    }
}

} // namespace
