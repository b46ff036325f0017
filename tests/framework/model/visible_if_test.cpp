/*
 * Checks visibility expressions end to end and in stages: text is cut into tokens, parsed into a
 * program in reverse Polish order and evaluated to shown or hidden, with a functor turning input
 * names into tokens on the way. The fixture builds a fresh graph for each test, so a value changed
 * through setX stays inside that test. Tests reach inputs by position, which follows the order of
 * the add calls. Text that cannot be read counts as visible, so a hidden result also shows that
 * the whole expression was understood.
 */
#include "framework/model/visible_if.h"

#include "framework/model/input_instance_numerical.h"
#include "tests/framework/model/decimal_comma_locale.h"
#include "tests/framework/model/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Korvane::VisibleIf {
namespace {

using Math::Vector2;
using Math::Vector3;
using Testing::GraphBuilder;

// A graph whose inputs the expressions below refer to.
class VisibleIfFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        builder.addOutput(1);
        // The order of these calls fixes the positions used below: x is input 0, c is 1 and img is
        // 7. A new input belongs at the end, or those indices and the unchecked cast in setX go
        // wrong.
        builder.addNumerical<float>("x", 1, 0.7f);
        builder.addNumerical<Vector3<float>>("c", 2, {1.f, 2.f, 3.f});
        // The value 2 shows that a toggle button reads as a truth: input.t == 1 holds and input.t
        // == 2 does not.
        builder.addNumerical<int>("t", 3, 2).widget = kToggleButtonWidget;
        builder.addNumerical<int>("e", 4, 0).widget = kEnumButtonsWidget;
        builder.addNumerical<int>("n", 5, 1).widget = 1; // slider
        builder.addNumerical<float>("a-1", 6, 5.f);
        builder.addNumerical<Vector2<int>>("i2", 7, {4, -3});
        builder.addImage("img", 8);
        builder.addString("s", 9, "text");
        builder.addNumerical<float>("$time", 10, 0.f);
        builder.addNumerical<int>("e3", 11, 3).widget = kEnumButtonsWidget;
        graph = GraphInstance::create(builder.finish());
        ASSERT_TRUE(graph);
    }

    // evaluate uses up the program it is given, for malformed text as well. The functor gets the
    // first input yet finds the others of the graph by name, as input.c.y needs.
    bool visible(const char* expression)
    {
        DefaultFunctor functor(graph->inputs()[0]);
        Program program = parse(expression, functor);
        const bool result = evaluate(program);
        EXPECT_TRUE(program.empty());
        return result;
    }

    void setX(float value) { static_cast<InputInstanceNumerical<float>&>(*graph->inputs()[0]).setValue(value); }

    // Declared before the graph, so it is destroyed after it. Inputs go on reading the builder's
    // description: one test edits visibleIf there and the input follows.
    GraphBuilder builder;
    std::shared_ptr<GraphInstance> graph;
};

struct Case {
    const char* expression;
    bool visible;
};

// Division groups to the left: 8 / 2 / 2 is 4 / 2 = 2, where grouping to the right would give 8.
// An unknown input stands as true inside the expression, so input.gone == 0 is hidden, while a
// component the input lacks makes the whole text visible. Many malformed rows contain false, since
// stopping quietly after the readable part would hide them.
const Case kCases[] = {
    // Literals and the empty expression.
    {"", true}, {"   ", true}, {"true", true}, {"false", false}, {"  false  ", false}, {"0", false},
    {"-0", false}, {"2", true}, {"nan", true}, {"0 / 0", true}, {"inf > 1", true}, {"infinity > 1", true},
    {"0x10 == 16", true}, {"1. == 1", true}, {".5 == 0.5", true}, {"1e2 == 100", true},
    // Precedence and associativity.
    {"8 / 2 / 2 == 2", true}, {"8 / 2 / 2 == 8", false}, {"2 - -1 == 3", true}, {"1 + 2 * 3 == 7", true},
    {"(1 + 2) * 3 == 9", true}, {"[1 + 2] * 3 == 9", true}, {"1 - 2 - 3 == -4", true}, {"-2 * -3 == 6", true},
    {"+2 == 2", true}, {"1 < 2 && 2 < 3", true}, {"1 > 2 || 3 > 4", false}, {"1 > 2 || 3 < 4", true},
    {"false || true && false", false}, {"true || false && false", true}, {"1 >= 1 && 1 <= 1 && 1 != 2", true},
    {"!false", true}, {"!true", false}, {"!(1 > 2)", true}, {"!0", true},
    // Booleans as numbers and numbers as truths.
    {"true == 1", true}, {"false == 0", true}, {"true + true == 2", true}, {"- false", false}, {"+true", true},
    {"0 / 0 == 0 / 0", false}, {"0 / 0 != 0 / 0", true}, {"1 / 0 > 1e30", true},
    // Inputs.
    {"input.x > 0.5", true}, {"input.x>0.5", true}, {"input.x < 0.5", false}, {"input[\"x\"] > 0.5", true},
    {"input.c.y == 2", true}, {"input.c.z == 2", false}, {"input.c == 1", true}, {"input[\"c\"].z == 3", true},
    {"input.c.w == 0", true},  // a component the input lacks: visible
    {"input.x.y == 99", true}, // likewise on a scalar
    {"input.t", true}, {"input.t == 1", true}, {"input.t == 2", false}, {"input.e", false}, {"!input.e", true},
    {"input.e3 == 1", true}, {"input.e3 == 3", false}, // enum buttons read as booleans too
    {"input.n == 1", true}, {"input.n > 0.5", true}, {"input.i2.y == -3", true}, {"input.i2.x * 2 == 8", true},
    {"input.a-1 == 5", true}, {"input.img == 0", true}, {"input.s", false}, {"input.$time == 0", true},
    {"input.gone", true}, {"input.gone == 0", false}, {"!input.gone", false}, {"input[\"gone\"] && false", false},
    // Malformed text and missing or extra values: visible.
    {"1)", true}, {"(1", true}, {"(false", true}, {"((false)", true}, {"false)", true}, {"]", true},
    {"1 2", true}, {"false false", true}, {"1 ? 2", true}, {"false ?", true}, {"--1", true}, {"!!false", true},
    {"+", true}, {">", true}, {"false &&", true}, {"= false", true}, {"trueX", true}, {"falsey", true},
    {"input.", true}, {"input[\"x\"", true}, {"input[x] == 0", true}, {"1.5.5", true}, {",5", true}, {"false == 0.5,", true},
};

TEST_F(VisibleIfFixture, ExpressionsEvaluateAsDescribed)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(visible(c.expression), c.visible) << c.expression;
    }
}

TEST_F(VisibleIfFixture, ExpressionsReadNumbersTheSameUnderADecimalCommaLocale)
{
    Testing::DecimalCommaLocale locale;
    KORVANE_REQUIRE_DECIMAL_COMMA(locale);
    // A scan that follows the locale would stop 0.5 at the point and read 0, leaving text behind,
    // which would turn hidden rows visible.
    for (const Case& c : kCases) {
        EXPECT_EQ(visible(c.expression), c.visible) << c.expression;
    }
    setX(0.5f);
    EXPECT_FALSE(visible("input.x > 0.5"));
    EXPECT_FALSE(visible("0.5 > 1"));
    EXPECT_TRUE(visible("input.x == 0.5"));
    EXPECT_TRUE(visible("1,5 == 1.5")); // a comma is no decimal point: unreadable, so visible
}

TEST_F(VisibleIfFixture, AFloatInputAtTheBoundaryIsHidden)
{
    setX(0.5f);
    EXPECT_FALSE(visible("input.x > 0.5"));
    setX(std::numeric_limits<float>::quiet_NaN()); // setters never store a NaN
    EXPECT_FALSE(visible("input.x > 0.5"));
}

TEST_F(VisibleIfFixture, EvalVisibilityUsesTheInputsOwnExpression)
{
    InputInstanceBase& image = *graph->inputs()[7];
    EXPECT_TRUE(image.evalVisibility()); // empty
    // The edit takes effect at the next call without rebuilding the graph. x is still 0.7 here, so
    // the input is hidden until setX lowers it to 0.25.
    builder.desc.inputs[7]->visibleIf = "input.x < 0.5";
    EXPECT_FALSE(image.evalVisibility());
    setX(0.25f);
    EXPECT_TRUE(image.evalVisibility());
    builder.desc.inputs[7]->visibleIf = "input.x <";
    EXPECT_TRUE(image.evalVisibility());
}

TEST_F(VisibleIfFixture, TokenizerReportsKindsCodesAndConsumedCharacters)
{
    DefaultFunctor functor(graph->inputs()[0]);
    // consumed counts from the start of the text, blanks included: two blanks and the sign make 3
    // for the first row. read and error both false mark the end of the text, while error alone
    // marks something unreadable.
    struct TokenCase {
        const char* text;
        bool read;
        bool error;
        std::int32_t kind;
        std::int32_t code;
        int consumed;
    } cases[] = {
        {"  +1", true, false, kOperator, kAdd, 3},
        {"-", true, false, kOperator, kSubtract, 1},
        {" 2.5x", true, false, kNumber, 0, 4},
        {"!=1", true, false, kOperator, kNotEqual, 2},
        {"!x", true, false, kOperator, kNot, 1},
        {"> =", true, false, kOperator, kGreater, 1},
        {" [", true, false, kOperator, kOpenParen, 2},
        {"]", true, false, kOperator, kCloseParen, 1},
        {" input.c.z+1", true, false, kInputReference, kComponentX + 2, 10},
        {"input[\"c\"].y", true, false, kInputReference, kComponentX + 1, 12},
        {"input.gone.x", true, false, kBoolean, 0, 10}, // an unknown input keeps its suffix
        {"input.x.w", false, true, 0, 0, 0},
        {"trueX", true, false, kBoolean, 0, 4},
        {"   ", false, false, 0, 0, 0},
        {"", false, false, 0, 0, 0},
        {"?", false, true, 0, 0, 0},
        {"&", false, true, 0, 0, 0},
    };
    for (const TokenCase& c : cases) {
        Token token;
        int consumed = 0;
        bool error = false;
        EXPECT_EQ(nextToken(c.text, token, consumed, error, functor), c.read) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        if (c.read) {
            EXPECT_EQ(token.kind, c.kind) << c.text;
            if (c.kind != kNumber && c.kind != kBoolean) {
                EXPECT_EQ(token.code, c.code) << c.text;
            }
            EXPECT_EQ(consumed, c.consumed) << c.text;
        }
    }
}

TEST_F(VisibleIfFixture, ParserEmitsReversePolishOrder)
{
    DefaultFunctor functor(graph->inputs()[0]);
    Program program = parse("1 - -2 * (3 + 4)", functor);
    std::vector<std::int32_t> shape; // operators by code, numbers as -1
    for (const Token& token : program) {
        shape.push_back(token.kind == kOperator ? token.code : -1);
    }
    // Negation binds to the 2 before the product, and the outer subtraction comes last: 3 + 4 = 7,
    // then -2 * 7 = -14 and 1 - -14 = 15.
    EXPECT_EQ(shape, (std::vector<std::int32_t>{-1, -1, kNegate, -1, -1, kAdd, kMultiply, kSubtract}));
}

// The number forms are those of "%f" in the C locale: the same characters
// are taken and the same float results.
TEST_F(VisibleIfFixture, ReferencesWithCodesOutsideTheComponentsReadAsZero)
{
    // A host functor may return any code with an input reference.
    const InputInstanceBase* c = graph->inputs()[1]; // float3 (1, 2, 3)
    // A float3 has the codes kComponentX to kComponentX + 2. The list holds the neighbours on both
    // sides and the extremes of the type, where an index used without a range check would read
    // outside the vector.
    const std::int32_t codes[] = {std::numeric_limits<std::int32_t>::min(), -1, kComponentX - 1, kComponentX + 3,
                                  std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t code : codes) {
        Token token = Token::makeInputReference(c, 0);
        token.code = code;
        resolveInput(token);
        EXPECT_EQ(token.kind, kNumber) << code;
        EXPECT_EQ(token.value.number, 0.f) << code;
    }
    Token z = Token::makeInputReference(c, 2);
    resolveInput(z);
    EXPECT_EQ(z.value.number, 3.f);
}

TEST_F(VisibleIfFixture, NumbersAreReadExactlyAsTheCLocalesFloatScan)
{
    // sscanf supplies the expected results and follows the global locale, so the comparison makes
    // sense only with a point.
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");
    DefaultFunctor functor(graph->inputs()[0]);
    const char* texts[] = {
        "1", "1.", ".5", ".", "1e5", "1e", "1e+", "1e+5", "1E-2", "1e-x", "0x", "0x1", "0X1P3", "0x1.8p1", "0x.", "0xg",
        "0x1p", "0x1p+", "0x.8", "00x1", "0e", "inf", "INF", "infinity", "infinit", "infx", "inF5", "nan", "NaN", "nan(1)",
        "na", "in", "1.5.5", "  2.5", "\t\n3", "1e5e5", "1..", "e5", "1f", "123abc", "99999999999999999999999999999999999999999",
        "1e-50", "1e50", "0.1e-2x", "3.4028235e38", "1.17549435e-38", "0x1.fffffep127", "000", "0.000001",
    };
    for (const char* text : texts) {
        // %n does not add to the return value and is stored only once the number has matched, so
        // -1 marks a scan that never got that far. Leading blanks count: two blanks and 2.5 give
        // 5.
        float expected = 0.f;
        int expectedConsumed = -1;
        const bool scanned = std::sscanf(text, "%f%n", &expected, &expectedConsumed) == 1 && expectedConsumed >= 0;
        Token token;
        int consumed = 0;
        bool error = false;
        const bool read = nextToken(text, token, consumed, error, functor) && token.kind == kNumber;
        EXPECT_EQ(read, scanned) << text;
        if (read && scanned) {
            EXPECT_EQ(consumed, expectedConsumed) << text;
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(token.value.number)) << text;
            } else {
                // The bytes must match, so that even the sign of a zero, which == ignores, would
                // show.
                EXPECT_EQ(std::memcmp(&token.value.number, &expected, sizeof(float)), 0) << text << " " << token.value.number << " " << expected;
            }
        }
    }
}

} // namespace
} // namespace Korvane::VisibleIf
