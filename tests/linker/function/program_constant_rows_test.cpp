/*
 * The table of constant rows is checked against values worked out here, bit for bit. It is one
 * array of four-lane rows: eight rows with pairs of generator constants come first and the fixed
 * rows follow, so fixed row n is array row n + 8. The tests take the rows with one value in all
 * lanes, then the masks that change from lane to lane, and last the pairs and the edges of both
 * parts.
 */
#include "linker/function/program_constant_rows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

namespace {

// Rows are compared as bits because a float comparison treats 0.0 and -0.0 as equal, and a pattern
// such as 0xFFFFFFFF is a NaN, which equals nothing.
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// Rows whose value can be derived independently: the nearest float of the
// exact value, in every lane.
TEST(ProgramConstantRows, FixedRowsHoldTheNearestFloats)
{
    struct Case {
        std::uint32_t row;
        double value;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {0, 0.0},          {3, 0.25},           {4, 0.5},          {5, 1.0},           {6, 2.0},
        {7, 1.0 / 3},      {8, 1.0 / 255},      {9, 1.0 / 65535},  {10, 1.0 / 32767},  {12, 1 / (2 * pi)},
        {13, pi},          {14, 2 * pi},        {15, pi / 2},      {23, 1.0 / 6},      {24, 1.0 / 24},
        {25, 1.0 / 120},   {26, 1.0 / 720},     {27, 1.0 / 5040},  {39, 1 / std::numbers::ln2},
        {46, std::numbers::ln2}, {47, 1 / std::numbers::ln2}, {49, 0.5}, {51, std::ldexp(1.0, -24)},
        {56, 126.0},       {57, 127.0},
        // Polynomial coefficients, known only by their printed values: the
        // nearest float of each printed value.
        {16, 41.3417015},  {17, 81.6052475},    {18, 74.1371841},  {19, 1.00249004},   {20, -0.0123824999},
        {21, -0.347312987}, {22, 0.142603993},  {28, 0.500000954}, {29, 0.333260417},  {30, 0.251919001},
        {31, 0.175417647}, {32, 0.342441946},   {33, -0.599632323}, {34, 1.98442304},  {35, -2.48992705},
        {36, 1.7491014},   {40, 0.499999911},   {41, 0.166668415}, {42, 0.0416539051}, {43, 0.00837883074},
        {44, 0.00130437932}, {45, 0.000275553815},
    };
    for (const Case& c : cases) {
        const std::uint32_t* row = fixedConstantRow(c.row);
        ASSERT_NE(row, nullptr);
        for (int lane = 0; lane < 4; ++lane) {
            // The cast rounds the double to the nearest float: 1.0 / 3 becomes 0x3EAAAAAB.
            EXPECT_EQ(row[lane], bitsOf(static_cast<float>(c.value))) << "row " << c.row << " lane " << lane;
        }
    }
    // ln 2 split in a high part with a short mantissa and the rest.
    const float high = std::bit_cast<float>(fixedConstantRow(37)[0]);
    const float low = std::bit_cast<float>(fixedConstantRow(38)[0]);
    // With the low 8 bits clear the high part has at most 16 significant bits, so its product with
    // a whole number of up to 8 bits is exact in a float.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(high) & 0xFF, 0u);
    // The sum is taken in double; in float the low part would be mostly rounded away.
    EXPECT_NEAR(double{high} + low, std::numbers::ln2, 1e-12);
    EXPECT_EQ(fixedConstantRow(50)[0], bitsOf(INFINITY));
}

TEST(ProgramConstantRows, MaskRowsDifferByLane)
{
    const std::uint32_t expected[][4] = {
        {0x3F000000, 0x3E800000, 0x3F000000, 0x3E800000},
        {3, 0, 3, 0},
        {0, 15, 0, 15},
        {0xFFFFFFFC, 0, 0xFFFFFFFC, 0},
        {0, 0xFFFFFFF0, 0, 0xFFFFFFF0},
    };
    const std::uint32_t rows[] = {11, 52, 53, 54, 55};
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t* row = fixedConstantRow(rows[i]);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(row[lane], expected[i][lane]) << "row " << rows[i];
        }
    }
    EXPECT_EQ(fixedConstantRow(1)[3], 0xFFFFFFFFu);
    EXPECT_EQ(fixedConstantRow(2)[0], bitsOf(-0.0f));
    // The sign bit and the 23 mantissa bits are set and the 8 exponent bits are clear.
    EXPECT_EQ(fixedConstantRow(48)[2], 0x807FFFFFu);
}

TEST(ProgramConstantRows, RandomPairsPrecedeTheFixedRowsInOneArray)
{
    std::uint32_t pair[2];
    // The 32-bit linear congruential generator: x' = 1664525 x + 1013904223.
    randomConstantPair(pair, 8);
    // The multiplier comes first and the increment second.
    EXPECT_EQ(pair[0], 1664525u);
    EXPECT_EQ(pair[1], 1013904223u);
    randomConstantPair(pair, 0);
    EXPECT_EQ(pair[0], 0x7FF8A3EDu);
    EXPECT_EQ(pair[1], 0x2AA01D31u);
    randomConstantPair(pair, 11);
    EXPECT_EQ(pair[0], 0x73049D1Bu);
    EXPECT_EQ(pair[1], 0x0000C39Du);
    // Eight rows of two pairs hold pairs 0 to 15. Pairs 12 and 15 are inside the array and 16 is
    // the first one outside; all give zeros.
    for (std::uint32_t i : {12u, 15u, 16u, 0xFFFFFFFFu}) {
        // The pair is set to 1 first, so the zeros below must have been written by the call.
        pair[0] = pair[1] = 1;
        randomConstantPair(pair, i);
        EXPECT_EQ(pair[0], 0u) << i;
        EXPECT_EQ(pair[1], 0u) << i;
    }

    EXPECT_EQ(fixedConstantRow(0), kProgramConstantRows[8]);
    EXPECT_EQ(fixedConstantRow(57), kProgramConstantRows[65]);
    // Two pairs fill a row, so pair 8 begins at word 16, the first lane of row 4.
    EXPECT_EQ(kProgramConstantRows[4][0], 1664525u); // pair 8 opens row 4
    // Row 57 is the last fixed row; the next index gives null and not a pointer past the array.
    EXPECT_EQ(fixedConstantRow(58), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(kProgramConstantRows) % 16, 0u);
}

} // namespace
