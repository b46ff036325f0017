// Visibility expressions: the "visibleif" text of an input's gui, typically
// a comparison of another input's value with a number, or several joined by
// && and ||. The text is tokenized, put in reverse Polish order by a
// shunting-yard parser with a fixed precedence table, and evaluated on a
// stack of boolean and float values. Identifiers are resolved through a
// functor, so other hosts can reuse the parser; the framework's own functor
// looks names up among the inputs of a graph instance.
//
// The design leans towards showing an input: an empty or malformed
// expression, an unbalanced parenthesis, a missing operand and the name of
// an input the graph lacks all end as visible. Numbers are read the same
// whatever the process locale.
#pragma once

#include <cstdint>
#include <deque>

namespace Korvane {

class InputInstanceBase;

namespace VisibleIf {

enum TokenKind : std::int32_t {
    kBoolean = 0,
    kNumber = 1,
    kInputReference = 2,
    kOperator = 3,
};

// Operator codes; kOperatorPrecedence is indexed by them.
enum Operator : std::int32_t {
    kOr = 0,            // "||"
    kAnd = 1,           // "&&"
    kEqual = 2,         // "=="
    kNotEqual = 3,      // "!="
    kGreater = 4,       // ">"
    kGreaterEqual = 5,  // ">="
    kLess = 6,          // "<"
    kLessEqual = 7,     // "<="
    kAdd = 8,           // "+"
    kSubtract = 9,      // "-"
    kMultiply = 10,     // "*"
    kDivide = 11,       // "/"
    kNegate = 12,       // "-" where an operand is expected
    kUnaryPlus = 13,    // "+" where an operand is expected
    kNot = 14,          // "!"
    kOpenParen = 15,    // "(" or "["
    kCloseParen = 16,   // ")" or "]"
};

inline constexpr std::int32_t kOperatorPrecedence[17] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 6, 7, 7};

// Code of an input reference to component 0 (x); 18 y, 19 z, 20 w.
inline constexpr std::int32_t kComponentX = 17;

struct Token {
    std::int32_t kind = kOperator;
    // Operator code, or kComponentX plus the component of an input reference.
    std::int32_t code = kOpenParen;
    union {
        bool boolean;
        float number;
        const InputInstanceBase* input;
    } value{};

    static Token makeBoolean(bool b);
    static Token makeNumber(float f);
    static Token makeOperator(std::int32_t code);
    static Token makeInputReference(const InputInstanceBase* input, std::uint32_t component);

    // True for an operator other than a closing parenthesis: after such a
    // token a "+" or "-" is unary.
    bool expectsOperand() const;
};

// Tokens in reverse Polish order, consumed from the front by evaluate.
using Program = std::deque<Token>;

} // namespace VisibleIf

// Resolves the identifiers of an expression.
class VisibleIfFunctor {
public:
    virtual ~VisibleIfFunctor() = default;
    virtual bool hasInput(const char* identifier) = 0;
    // An input reference to `component` of the named input; `error` is set
    // when the input has no such component. Called only after hasInput
    // answered true.
    virtual VisibleIf::Token inputReference(const char* identifier, std::uint32_t component, bool& error) = 0;
};

namespace VisibleIf {

// Looks names up among the inputs of the graph instance of one input.
class DefaultFunctor final : public VisibleIfFunctor {
public:
    explicit DefaultFunctor(const InputInstanceBase* input) : input_(input) {}

    // The first input of the graph instance, in input order, whose
    // identifier equals the text exactly; null when none.
    const InputInstanceBase* lookupInput(const char* identifier) const;

    bool hasInput(const char* identifier) override;
    Token inputReference(const char* identifier, std::uint32_t component, bool& error) override;

private:
    const InputInstanceBase* input_;
};

// Reads one token at the start of `text`: true with the token and the
// number of characters read (leading white space included); false at the
// end of the text (error unchanged) or on a token it cannot read (error
// set).
bool nextToken(const char* text, Token& token, int& consumed, bool& error, VisibleIfFunctor& functor);

// The expression in reverse Polish order; empty for malformed text, an
// unbalanced parenthesis or an unknown token.
Program parse(const char* text, VisibleIfFunctor& functor);

// Evaluates and empties the program: the truth of the single value left;
// true for an empty program and for every failure.
bool evaluate(Program& program);

// Replaces an input reference by the current value of that input.
void resolveInput(Token& token);

} // namespace VisibleIf
} // namespace Korvane
