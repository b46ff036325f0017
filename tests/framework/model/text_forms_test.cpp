/*
 * Checks the conversions between numbers and their comma-separated text. Reading comes in three
 * strengths: parseValue and parseUnsigned return a number even for null or bad text, readValue
 * reports failure, and stream extraction fills components one by one and sets the stream's fail
 * state. The shortcuts that avoid a stream are compared with real extraction bit for bit, and the
 * last test repeats conversions under a process locale with a decimal comma.
 */
#include "framework/model/text_forms.h"

#include "tests/framework/model/decimal_comma_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace Korvane::Details {
namespace {

using Math::Vector2;
using Math::Vector3;
using Math::Vector4;

// Blanks before the number are skipped and anything after it is ignored. Null, empty text and text
// without a leading number all give 0.
TEST(TextForms, ParseValueOfIntTakesTheLeadingNumber)
{
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"12abc", 12}, {" 7 ", 7}, {"abc", 0}, {nullptr, 0}, {"", 0}, {"-3", -3}, {"+4", 4}, {"\t5\t", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseValue<int>(c.text), c.expected) << (c.text ? c.text : "(null)");
    }
}

// Pieces are cut at the commas and read on their own, so a bad one costs only its own component:
// "a,2,3" gives 0, 2, 3. Pieces beyond the third are ignored.
TEST(TextForms, ParseValueOfFloat3FillsMissingAndBadComponentsWithZero)
{
    struct Case {
        const char* text;
        Vector3<float> expected;
    } cases[] = {
        {"0.2,0.4", {0.2f, 0.4f, 0.f}},
        {"1,2,3,4", {1.f, 2.f, 3.f}},
        {"1,,3", {1.f, 0.f, 3.f}},
        {"a,2,3", {0.f, 2.f, 3.f}},
        {"1.5e2, -2 ,3\t ", {150.f, -2.f, 3.f}},
        {nullptr, {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseValue<Vector3<float>>(c.text), c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(TextForms, ParseValueOfIntVectorsAndFloats)
{
    EXPECT_EQ(parseValue<Vector2<int>>("3,-1"), (Vector2<int>{3, -1}));
    // An int piece stops at the decimal point, so 2.9 is cut to 2, not rounded; the remainder does
    // not disturb the pieces after it.
    EXPECT_EQ(parseValue<Vector4<int>>("1,2.9,x,4"), (Vector4<int>{1, 2, 0, 4}));
    EXPECT_EQ(parseValue<float>(" 0.25xyz"), 0.25f);
    EXPECT_EQ(parseValue<float>("-1e-3"), -0.001f);
}

TEST(TextForms, ParseUnsigned)
{
    struct Case {
        const char* text;
        std::uint32_t expected;
    } cases[] = {
        {"42\t", 42}, {"", 0}, {nullptr, 0}, {"x", 0}, {"4294967295", 0xFFFFFFFFu}, {" 17 ", 17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseUnsigned(c.text), c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(TextForms, StreamReadingOfVectorsStopsAfterTheLastPiece)
{
    InputStringStream five = makeReader("5");
    Vector2<float> v{9.f, 9.f};
    five >> v;
    // The second piece is missing, so the stream fails, but the first component has already been
    // overwritten. Callers of the operator cannot count on the old value after a failure.
    EXPECT_TRUE(five.fail());
    EXPECT_EQ(v.x, 5.f);

    InputStringStream three = makeReader("5,6,7");
    Vector2<float> w;
    three >> w;
    EXPECT_FALSE(three.fail());
    EXPECT_EQ(w, (Vector2<float>{5.f, 6.f}));
    Text rest;
    three >> rest;
    // The comma after the last component is consumed too, so the next read starts at 7 and not at
    // the comma.
    EXPECT_EQ(rest, "7");

    InputStringStream emptyPiece = makeReader("1,,3");
    Vector3<int> keep{7, 8, 9};
    emptyPiece >> keep;
    EXPECT_FALSE(emptyPiece.fail());
    EXPECT_EQ(keep, (Vector3<int>{1, 8, 3})); // an empty piece keeps the component
}

TEST(TextForms, ReadValueReportsFailure)
{
    struct IntCase {
        const char* text;
        bool ok;
        int value;
    } ints[] = {{"12abc", true, 12}, {"", false, 99}, {"abc", false, 99}, {"  -8", true, -8}};
    for (const IntCase& c : ints) {
        // A start value that none of the texts contain, so a failed read shows that it left the
        // target alone.
        int value = 99;
        EXPECT_EQ(readValue(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    Vector3<float> v{9.f, 9.f, 9.f};
    EXPECT_FALSE(readValue("1,2", v));
    // Unlike the stream operator, a failed readValue leaves all components as they were, even
    // those whose pieces were good.
    EXPECT_EQ(v, (Vector3<float>{9.f, 9.f, 9.f}));
    EXPECT_TRUE(readValue("1,2,3,4", v));
    EXPECT_EQ(v, (Vector3<float>{1.f, 2.f, 3.f}));
    EXPECT_FALSE(readValue("1,2,", v)); // the third piece is missing
}

// Numbers are read without a stream where that gives the same result; every
// text here must read exactly as stream extraction in the C locale reads it,
// value, sign of zero and failure alike.
template <class T>
void expectReadsAsTheStream(const char* text)
{
    // Starts at zero so that a component the stream never writes compares equal to the zero
    // parseValue gives for it.
    T byStream{};
    InputStringStream stream = makeReader(text);
    if constexpr (ValueTraits<T>::kComponents == 1) {
        stream >> byStream;
    } else {
        Math::operator>>(stream, byStream);
    }
    T read{};
    const bool ok = readValue(text, read);
    EXPECT_EQ(ok, !stream.fail()) << text;
    // Compared even when the stream failed, because parseValue must return what the stream stored:
    // for the int text 2147483648 that is the largest int, 2147483647, not 0. The result of
    // readValue is compared only on success.
    T parsed = parseValue<T>(text);
    for (unsigned i = 0; i < ValueTraits<T>::kComponents; ++i) {
        const auto expected = ValueTraits<T>::at(byStream, i);
        // Compares bytes because == would treat 0 and -0 as equal.
        EXPECT_EQ(std::memcmp(&ValueTraits<T>::at(parsed, i), &expected, sizeof expected), 0)
            << text << " component " << i;
        if (ok) {
            EXPECT_EQ(std::memcmp(&ValueTraits<T>::at(read, i), &expected, sizeof expected), 0)
                << text << " component " << i;
        }
    }
}

TEST(TextForms, NumbersReadExactlyAsStreamExtraction)
{
    // Covers lone signs, cut-off exponents, hex, infinity and nan, leading white space, and values
    // around the limits of float, int and unsigned. 16777217 is the first whole number a float
    // cannot hold, so its rounding must match too.
    const char* scalars[] = {
        "0", "-0", "+0", "007", "12", "-12", "+12", "1.5", ".5", "-.5", "+.5", "5.", ".", "-", "+", "",
        "1e", "1e+", "1E5", "1e-3", "2.5e+2x", "1.5.5", "1,5", "0x1p3", "0x10", "inf", "-inf", "nan", "+-3",
        "-+3", "--3", " \n\t7", "\v8", "\f9 ", "0.1", "0.333333333333333333333", "16777217", "3.4028235e38",
        "3.4028236e38", "1e39", "-1e39", "1.17549435e-38", "1e-40", "1e-45", "1e-50", "0e-99", "0.000e5",
        "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296", "99999999999",
        "12abc", "abc", "1e5000", "0.00000000000000000000000000000000000000000001",
    };
    for (const char* text : scalars) {
        expectReadsAsTheStream<float>(text);
        expectReadsAsTheStream<int>(text);
        InputStringStream stream = makeReader(text);
        unsigned int expected = 0;
        stream >> expected;
        EXPECT_EQ(parseUnsigned(text), expected) << text;
    }
    // The value is 2 to the power of 32 minus 5.
    EXPECT_EQ(parseUnsigned("-5"), 4294967291u); // the stream wraps a minus
    // Each text is read into two, three and four components, so the same one can be too short,
    // exact or too long. In the last text the first piece overflows an int but is an ordinary
    // float.
    const char* vectors[] = {
        "1,2,3,4", "1,2", "1,2,", ",1,2", "1,,3", " .5 ,-0,3e1", "1e,2,3", "a,2,3", "1,1e-50,3", "1,2,3,x",
        "1.5,inf,2", "", ",", ",,,", "-1,+2,+-3", "2147483648,1,1",
    };
    for (const char* text : vectors) {
        expectReadsAsTheStream<Vector3<float>>(text);
        expectReadsAsTheStream<Vector4<float>>(text);
        expectReadsAsTheStream<Vector2<int>>(text);
        expectReadsAsTheStream<Vector4<int>>(text);
    }
}

struct FloatText {
    float value;
    const char* text;
};

// Six digits are enough for 123456, while 1234567 is rounded to 1.23457e+06. The exponent form
// starts at 1e6 for large values and below 0.0001 for small ones.
const FloatText kFloatTexts[] = {
    {0.5f, "0.5"},     {1.f, "1"},          {0.0001f, "0.0001"},       {123456.f, "123456"},
    {1e6f, "1e+06"},   {1234567.f, "1.23457e+06"}, {0.00001f, "1e-05"}, {-2.25f, "-2.25"},
    {0.f, "0"},
};

TEST(TextForms, FloatsAreWrittenWithSixSignificantDigits)
{
    for (const FloatText& c : kFloatTexts) {
        EXPECT_EQ(toText(c.value), c.text);
    }
}

TEST(TextForms, VectorsAreWrittenWithCommasAndNoBlanks)
{
    EXPECT_EQ(toText(Vector4<float>{1.f, 0.5f, 0.f, 1.f}), "1,0.5,0,1");
    EXPECT_EQ(toText(Vector3<int>{-2, 0, 7}), "-2,0,7");
    EXPECT_EQ(toText(Vector2<int>{3, -1}), "3,-1");
    EXPECT_EQ(toText(-12), "-12");
}

TEST(TextForms, NumbersIgnoreADecimalCommaProcessLocale)
{
    // Must stay in scope to the end of the test. Under such a locale, C functions like strtod stop
    // at the point and would read "0.5" as 0, and a written decimal comma could not be told from
    // the comma between components.
    Testing::DecimalCommaLocale locale;
    KORVANE_REQUIRE_DECIMAL_COMMA(locale);
    for (const FloatText& c : kFloatTexts) {
        EXPECT_EQ(toText(c.value), c.text);
        // Compares texts, not floats, because six digits lose precision: 1234567 reads back as
        // 1234570, which is written the same way again.
        EXPECT_EQ(toText(parseValue<float>(c.text)), c.text); // read back in the C locale
    }
    EXPECT_EQ(toText(Vector2<float>{0.5f, 1.25f}), "0.5,1.25");
    EXPECT_EQ(parseValue<Vector2<float>>("0.5,1.25"), (Vector2<float>{0.5f, 1.25f}));
    float value = 0.f;
    EXPECT_TRUE(readValue("2.5", value));
    EXPECT_EQ(value, 2.5f);
    EXPECT_EQ(toText(1234567), "1234567"); // no digit grouping
}

} // namespace
} // namespace Korvane::Details
