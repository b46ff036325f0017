/*
 * Turns a visibility expression into a yes-or-no answer in two steps. parse calls nextToken
 * repeatedly, which tries the token forms in a fixed order, and arranges the tokens in reverse
 * Polish order; evaluate then works through that program with a stack of values. Input references
 * stay pointers until resolveInput reads the input during evaluation, so the inputs must outlive
 * the program. Evaluation empties the program, so a second answer needs a new parse or a copy.
 * Text that cannot be read gives an empty program, which evaluates to true.
 */
#include "framework/model/visible_if.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/input_instance_numerical.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane::VisibleIf {

namespace {

// The character classes of the C locale, whatever the process locale is.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Changes ASCII capitals alone; '\0' passes through, so callers can apply it to the end-of-text
// character.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isIdentifierChar(char c)
{
    return c == '-' || c == '_' || c == '$' || isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

const char* skipSpace(const char* p)
{
    while (isSpace(*p)) {
        ++p;
    }
    return p;
}

// " %Ns": after white space, 1 to `maxChars` non-blank characters.
bool scanWord(const char* text, std::size_t maxChars, std::string_view& word, int& consumed)
{
    const char* start = skipSpace(text);
    const char* end = start;
    // The limit can end a word without a blank after it: with maxChars 1, ">=5" gives ">".
    while (*end != '\0' && !isSpace(*end) && static_cast<std::size_t>(end - start) < maxChars) {
        ++end;
    }
    if (end == start) {
        return false;
    }
    // The view points into the caller's text and owns nothing. consumed also counts the skipped
    // blanks: " &&" with a limit of 2 gives 3.
    word = std::string_view(start, static_cast<std::size_t>(end - start));
    consumed = static_cast<int>(end - text);
    return true;
}

// Reads characters one at a time like a scanf conversion: '\0' is the end
// of the input, and a character given back is read again next.
class CharReader {
public:
    explicit CharReader(const char* p) : p_(p) {}
    char get()
    {
        const char c = *p_;
        // Reading at the terminator does not advance, so further calls keep returning '\0' and
        // never run past the text.
        if (c != '\0') {
            ++p_;
        }
        return c;
    }
    void unget(char c)
    {
        // get did not move for '\0', so there is no step to take back.
        if (c != '\0') {
            --p_;
        }
    }
    const char* position() const { return p_; }

private:
    const char* p_;
};

// Collects the letters of "nan", "inf" or "infinity" after the first one.
bool collectWord(CharReader& in, std::string& buffer, const char* rest)
{
    // rest must be in lower case, since just the character from the text is lowered before the
    // comparison.
    for (; *rest != '\0'; ++rest) {
        const char c = in.get();
        if (c == '\0' || lower(c) != *rest) {
            return false;
        }
        buffer += c;
    }
    return true;
}

// The characters a "%f" conversion takes: white space, then the longest run
// that can belong to a decimal or hexadecimal float, "nan", "inf" or
// "infinity" (a partial "infinity" fails, as does a run with no digit).
bool collectFloat(const char* text, std::string& buffer, const char*& end)
{
    CharReader in(skipSpace(text));
    char c = in.get();
    if (c == '\0') {
        return false;
    }
    if (c == '-' || c == '+') {
        buffer += c;
        c = in.get();
        if (c == '\0') {
            return false;
        }
    }
    if (lower(c) == 'n') {
        buffer += c;
        if (!collectWord(in, buffer, "an")) {
            return false;
        }
        end = in.position();
        return true;
    }
    // "input.a" also enters this branch; it fails at the p, which leaves the text for
    // scanInputName to read later.
    if (lower(c) == 'i') {
        buffer += c;
        if (!collectWord(in, buffer, "nf")) {
            return false;
        }
        const char next = in.get();
        if (lower(next) == 'i') {
            buffer += next;
            if (!collectWord(in, buffer, "nity")) {
                return false;
            }
        } else {
            // The character after "inf" is not part of the number: for "inf)" the end stays on the
            // parenthesis, which becomes the next token.
            in.unget(next);
        }
        end = in.position();
        return true;
    }

    char exponentChar = 'e';
    bool hex = false;
    bool gotDigit = false;
    bool gotDot = false;
    bool gotExponent = false;
    if (c == '0') {
        buffer += c;
        c = in.get();
        if (lower(c) == 'x') {
            buffer += c;
            hex = true;
            // A hexadecimal float marks its exponent with p, because e is itself a hexadecimal
            // digit.
            exponentChar = 'p';
            c = in.get();
        } else {
            // A plain leading zero already counts as a digit, so "0" is a complete number. The
            // zero of "0x" does not count: a digit must follow before an exponent can begin.
            gotDigit = true;
        }
    }
    // Each pass stores the current character and fetches the next. "1.5e-3)" collects "1.5e-3",
    // then gives the parenthesis back and stops.
    while (true) {
        if (isDigit(c)) {
            buffer += c;
            gotDigit = true;
        } else if (!gotExponent && hex && isHexDigit(c)) {
            // Letters count as digits only before the exponent, whose own digits are decimal:
            // "0x1p3" is 1 times 2 to the third, or 8.
            buffer += c;
            gotDigit = true;
        } else if (gotExponent && buffer.back() == exponentChar && (c == '-' || c == '+')) {
            // A sign belongs to the number only directly after the exponent character. "1e-3" is
            // therefore one number, while "1-3" stops before the minus and leaves it to be read as
            // an operator.
            buffer += c;
        } else if (gotDigit && !gotExponent && lower(c) == exponentChar) {
            // Stored in lower case so that the sign branch, which compares the last stored
            // character with exponentChar, also works after E or P.
            buffer += exponentChar;
            // Setting gotDot as well bars a decimal point from the exponent: "1e2.5" stops after
            // "1e2".
            gotExponent = gotDot = true;
        } else if (!gotDot && c == '.') {
            buffer += c;
            gotDot = true;
        } else {
            in.unget(c);
            break;
        }
        c = in.get();
        if (c == '\0') {
            break;
        }
    }
    // An empty buffer means that the first character could not start a number; a size of 2 with
    // hex set means a bare "0x".
    if (buffer.empty() || (hex && buffer.size() == 2)) {
        return false;
    }
    end = in.position();
    return true;
}

locale_t cLocale()
{
    // Created on the first call and kept for the life of the process. With it strtof_l expects a
    // point as the decimal separator even where the process locale uses a comma.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// "%f": a float in the C locale; `consumed` counts every character the
// conversion took, leading white space included.
bool scanFloat(const char* text, float& value, int& consumed)
{
    std::string buffer;
    const char* end = nullptr;
    if (!collectFloat(text, buffer, end)) {
        return false;
    }
    char* converted = nullptr;
    const float read = strtof_l(buffer.c_str(), &converted, cLocale());
    // A lone "." gets through collectFloat but converts to nothing, so it is refused here.
    if (converted == buffer.c_str()) {
        return false;
    }
    value = read;
    // Counted from the characters collected, not from those strtof_l converted: "1e" reads as 1
    // and consumes both characters.
    consumed = static_cast<int>(end - text);
    return true;
}

// " input[\"%127[-a-zA-Z0-9_$]\"]" or " input.%127[-a-zA-Z0-9_$]": the
// identifier and the characters the whole form took.
bool scanInputName(const char* text, std::string& identifier, int& consumed)
{
    constexpr std::size_t kMaxIdentifier = 127;
    // Each form starts again from text, so a failed bracketed attempt leaves nothing behind that
    // the dotted one depends on.
    for (const bool bracketed : {true, false}) {
        const char* p = skipSpace(text);
        const char* prefix = bracketed ? "input[\"" : "input.";
        const std::size_t prefixLength = std::strlen(prefix);
        if (std::strncmp(p, prefix, prefixLength) != 0) {
            continue;
        }
        p += prefixLength;
        const char* start = p;
        // A dot is not an identifier character, so in "input.size.x" the name ends at "size" and
        // ".x" is left for componentSuffix.
        while (isIdentifierChar(*p) && static_cast<std::size_t>(p - start) < kMaxIdentifier) {
            ++p;
        }
        if (p == start) {
            continue;
        }
        identifier.assign(start, p);
        if (bracketed) {
            // A bracketed name longer than 127 characters fails here, because the scan stopped
            // inside the name and not at the closing quote.
            if (p[0] != '"' || p[1] != ']') {
                continue;
            }
            p += 2;
        }
        consumed = static_cast<int>(p - text);
        return true;
    }
    return false;
}

// Testing the dot first keeps p[1] within the text when p already stands on the terminator. The
// result is -1 when there is no component.
int componentSuffix(const char* p)
{
    if (p[0] != '.') {
        return -1;
    }
    switch (p[1]) {
    case 'x':
        return 0;
    case 'y':
        return 1;
    case 'z':
        return 2;
    case 'w':
        return 3;
    default:
        return -1;
    }
}

struct WordOperator {
    std::string_view text;
    std::int32_t code;
};

constexpr WordOperator kTwoCharOperators[] = {
    {"||", kOr}, {"&&", kAnd}, {"==", kEqual}, {"!=", kNotEqual}, {">=", kGreaterEqual}, {"<=", kLessEqual},
};
// Round and square brackets share their codes, so the parser treats them as interchangeable and
// either kind can close the other.
constexpr WordOperator kOneCharOperators[] = {
    {">", kGreater}, {"<", kLess}, {"*", kMultiply}, {"/", kDivide}, {"(", kOpenParen},
    {"[", kOpenParen}, {")", kCloseParen}, {"]", kCloseParen}, {"!", kNot},
};

// Reads at most width characters and needs an exact match in the table. consumed may be written
// even when the result is false, so callers may use it only after true.
template <std::size_t N>
bool scanOperator(const char* text, std::size_t width, const WordOperator (&table)[N], Token& token, int& consumed)
{
    std::string_view word;
    if (!scanWord(text, width, word, consumed)) {
        return false;
    }
    for (const WordOperator& entry : table) {
        if (word == entry.text) {
            token = Token::makeOperator(entry.code);
            return true;
        }
    }
    return false;
}

bool scanKeyword(const char* text, std::string_view keyword, int& consumed)
{
    std::string_view word;
    // Limiting the word to the keyword's length lets "true)" match without a blank before the
    // parenthesis.
    return scanWord(text, keyword.size(), word, consumed) && word == keyword;
}

// A computed value that remembers whether it is boolean. Logical operators use truth(), where any
// number other than 0 is true; arithmetic and comparisons use asNumber(), where true is 1 and
// false is 0.
struct Value {
    bool isBoolean;
    bool boolean;
    float number;

    static Value ofBoolean(bool b) { return {true, b, 0.f}; }
    static Value ofNumber(float f) { return {false, false, f}; }
    bool truth() const { return isBoolean ? boolean : number != 0.f; }
    float asNumber() const { return isBoolean ? (boolean ? 1.f : 0.f) : number; }
};

// The range test depends on the two-operand codes being contiguous from kOr (0) to kDivide (11). A
// new binary operator must stay inside that range or be added here.
int arity(std::int32_t code)
{
    if (code >= kOr && code <= kDivide) {
        return 2;
    }
    if (code == kNegate || code == kUnaryPlus || code == kNot) {
        return 1;
    }
    return 0; // parentheses never reach the evaluator
}

// An operator with one operand takes it from right, and left is then just a placeholder. Booleans
// take part in arithmetic as 0 or 1, so negating true gives -1.
Value apply(std::int32_t code, const Value& left, const Value& right)
{
    const float l = left.asNumber();
    const float r = right.asNumber();
    switch (code) {
    case kOr:
        return Value::ofBoolean(left.truth() || right.truth());
    case kAnd:
        return Value::ofBoolean(left.truth() && right.truth());
    case kEqual:
        return Value::ofBoolean(l == r);
    case kNotEqual:
        return Value::ofBoolean(l != r);
    case kGreater:
        return Value::ofBoolean(l > r);
    case kGreaterEqual:
        return Value::ofBoolean(l >= r);
    case kLess:
        return Value::ofBoolean(l < r);
    case kLessEqual:
        return Value::ofBoolean(l <= r);
    case kAdd:
        return Value::ofNumber(l + r);
    case kSubtract:
        return Value::ofNumber(l - r);
    case kMultiply:
        return Value::ofNumber(l * r);
    case kDivide:
        return Value::ofNumber(l / r);
    case kNegate:
        return Value::ofNumber(-r);
    case kUnaryPlus:
        return Value::ofNumber(r);
    default: // kNot
        return Value::ofBoolean(!right.truth());
    }
}

} // namespace

Token Token::makeBoolean(bool b)
{
    Token token;
    token.kind = kBoolean;
    token.code = 0;
    token.value.boolean = b;
    return token;
}

Token Token::makeNumber(float f)
{
    Token token;
    token.kind = kNumber;
    token.code = 0;
    token.value.number = f;
    return token;
}

Token Token::makeOperator(std::int32_t code)
{
    Token token;
    token.kind = kOperator;
    token.code = code;
    return token;
}

Token Token::makeInputReference(const InputInstanceBase* input, std::uint32_t component)
{
    Token token;
    token.kind = kInputReference;
    // Operator codes end at 16, so component codes start above them: component 2 (z) becomes 19.
    token.code = kComponentX + static_cast<std::int32_t>(component);
    token.value.input = input;
    return token;
}

bool Token::expectsOperand() const { return kind == kOperator && code != kCloseParen; }

const InputInstanceBase* DefaultFunctor::lookupInput(const char* identifier) const
{
    // An input without a parent graph instance resolves no names, so hasInput answers false for
    // all of them.
    if (input_ == nullptr || input_->parent() == nullptr || identifier == nullptr) {
        return nullptr;
    }
    const std::string_view wanted(identifier);
    for (const InputInstanceBase* candidate : input_->parent()->inputs()) {
        if (std::string_view(candidate->desc()->identifier) == wanted) {
            return candidate;
        }
    }
    return nullptr;
}

bool DefaultFunctor::hasInput(const char* identifier) { return lookupInput(identifier) != nullptr; }

Token DefaultFunctor::inputReference(const char* identifier, std::uint32_t component, bool& error)
{
    const InputInstanceBase* input = lookupInput(identifier);
    // The null test must come first, as it guards the call to componentCount. For an input with 2
    // components, component 1 passes (2 > 2 is false) and component 2 is an error.
    error = input == nullptr || component + 1 > input->componentCount();
    return Token::makeInputReference(input, component);
}

bool nextToken(const char* text, Token& token, int& consumed, bool& error, VisibleIfFunctor& functor)
{
    std::string_view word;
    // Signs are taken before numbers because collectFloat would accept one as part of the number:
    // "1-2" would then become the two numbers 1 and -2 with no operator between them. Whether a
    // sign is unary is decided in parse.
    if (scanWord(text, 1, word, consumed) && (word == "+" || word == "-")) {
        token = Token::makeOperator(word == "+" ? kAdd : kSubtract);
        return true;
    }
    float number = 0.f;
    if (scanFloat(text, number, consumed)) {
        token = Token::makeNumber(number);
        return true;
    }
    // Two-character operators go first; otherwise ">=" would match ">" and leave a stray "=". For
    // ">5" the first table finds nothing and the second takes the ">".
    if (scanOperator(text, 2, kTwoCharOperators, token, consumed) || scanOperator(text, 1, kOneCharOperators, token, consumed)) {
        return true;
    }
    std::string identifier;
    if (scanInputName(text, identifier, consumed)) {
        // A name the functor does not know becomes the constant true, and its component suffix, if
        // there is one, is not consumed.
        if (!functor.hasInput(identifier.c_str())) {
            token = Token::makeBoolean(true);
            return true;
        }
        // consumed now ends just behind the name, where a suffix would start. A reference without
        // a suffix means component 0.
        const int component = componentSuffix(text + consumed);
        if (component >= 0) {
            // Covers the dot and the component letter.
            consumed += 2;
        }
        bool referenceError = false;
        token = functor.inputReference(identifier.c_str(), component >= 0 ? static_cast<std::uint32_t>(component) : 0, referenceError);
        if (referenceError) {
            error = true;
            return false;
        }
        return true;
    }
    if (scanKeyword(text, "true", consumed)) {
        token = Token::makeBoolean(true);
        return true;
    }
    if (scanKeyword(text, "false", consumed)) {
        token = Token::makeBoolean(false);
        return true;
    }
    // Only blanks left means a normal end of the text; anything else is a token that none of the
    // forms above could read.
    if (*skipSpace(text) != '\0') {
        error = true;
    }
    return false;
}

// Operands go straight to the program while operators wait on a stack. For "1 + 2 * 3 == 7", * is
// stacked above +, then == has lower precedence and moves both out, giving 1 2 3 * + 7 ==, which
// evaluates to true.
Program parse(const char* text, VisibleIfFunctor& functor)
{
    Program program;
    if (text == nullptr) {
        return program;
    }
    std::vector<Token> operators;
    // Starting as if after an opening parenthesis makes a leading "-" or "+" unary.
    Token previous = Token::makeOperator(kOpenParen);
    const char* position = text;
    while (true) {
        Token token;
        int consumed = 0;
        bool error = false;
        if (!nextToken(position, token, consumed, error, functor)) {
            if (error) {
                // Tokens gathered so far are dropped, so a partly read expression is never
                // evaluated.
                return Program();
            }
            break;
        }
        // In "2 * -3" the minus follows an operator and becomes kNegate; in "2 - 3" it follows a
        // number and stays kSubtract.
        if (token.kind == kOperator && (token.code == kAdd || token.code == kSubtract) && previous.expectsOperand()) {
            token.code = token.code == kAdd ? kUnaryPlus : kNegate;
        }
        if (token.kind != kOperator) {
            program.push_back(token);
        } else if (token.code == kOpenParen) {
            operators.push_back(token);
        } else if (token.code == kCloseParen) {
            // Moves out the operators of this group alone; those stacked before the matching
            // parenthesis keep waiting.
            while (!operators.empty() && operators.back().code != kOpenParen) {
                program.push_back(operators.back());
                operators.pop_back();
            }
            if (operators.empty()) {
                return Program(); // unbalanced closing parenthesis
            }
            // The opening parenthesis is discarded, since grouping is already expressed by the
            // order of the program.
            operators.pop_back();
        } else {
            const std::int32_t precedence = kOperatorPrecedence[token.code];
            // Moving out operators of equal precedence makes them group from the left: "8 - 2 - 1"
            // becomes 8 2 - 1 -, which is 5. An open parenthesis needs its own test because its
            // precedence of 7 is higher than that of every operator compared here.
            while (!operators.empty() && operators.back().code != kOpenParen &&
                   kOperatorPrecedence[operators.back().code] >= precedence) {
                program.push_back(operators.back());
                operators.pop_back();
            }
            operators.push_back(token);
        }
        previous = token;
        // Advances past the token and the blanks before it, so the next call starts at the first
        // unread character.
        position += consumed;
    }
    while (!operators.empty()) {
        if (operators.back().code == kOpenParen) {
            return Program(); // an opening parenthesis that is never closed
        }
        program.push_back(operators.back());
        operators.pop_back();
    }
    return program;
}

void resolveInput(Token& token)
{
    if (token.kind != kInputReference) {
        return;
    }
    // Gives null for a null input as well as for one of another class, and both then read as 0.
    const auto* input = dynamic_cast<const InputInstanceNumericalBase*>(token.value.input);
    // A host functor may hand back any code: check it before taking the
    // component from it.
    const std::uint32_t component = token.code >= kComponentX ? static_cast<std::uint32_t>(token.code) - kComponentX : 0;
    // Each component takes 4 bytes, so a raw size of 12 allows components 0 to 2. This bound must
    // hold before the bytes are read below.
    if (input == nullptr || token.code < kComponentX || component >= input->rawSize() / 4) {
        token = Token::makeNumber(0.f); // images, texts and every other type
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(input->rawValue()) + component * 4;
    const InputDescBase* desc = input->desc();
    switch (desc->valueType) {
    case kFloat:
    case kFloat2:
    case kFloat3:
    case kFloat4: {
        float value;
        // Copying the bytes avoids any need for the raw value to be aligned or accessed through a
        // float pointer.
        std::memcpy(&value, bytes, sizeof(value));
        token = Token::makeNumber(value);
        return;
    }
    case kInteger:
    case kInteger2:
    case kInteger3:
    case kInteger4: {
        std::int32_t value;
        std::memcpy(&value, bytes, sizeof(value));
        // A single integer shown by one of these two widgets acts as a boolean: a stored 5 becomes
        // true and so equals 1 in a comparison. With other widgets it stays the number 5.
        const bool shownAsBoolean = desc->valueType == kInteger && (desc->widget == kToggleButtonWidget || desc->widget == kEnumButtonsWidget);
        token = shownAsBoolean ? Token::makeBoolean(value != 0) : Token::makeNumber(static_cast<float>(value));
        return;
    }
    default:
        token = Token::makeNumber(0.f);
        return;
    }
}

bool evaluate(Program& program)
{
    std::vector<Value> values;
    while (!program.empty()) {
        Token token = program.front();
        program.pop_front();
        // Inputs are read at this point, so the result reflects their values at evaluation and not
        // at parsing. Afterwards the token is a boolean, a number or an operator.
        resolveInput(token);
        if (token.kind == kBoolean) {
            values.push_back(Value::ofBoolean(token.value.boolean));
            continue;
        }
        if (token.kind == kNumber) {
            values.push_back(Value::ofNumber(token.value.number));
            continue;
        }
        const int needed = token.kind == kOperator ? arity(token.code) : 0;
        // Too few operands, as in "1 >", or a token that cannot be applied ends the evaluation.
        // The program is cleared so that it is left empty on this path too.
        if (needed == 0 || values.size() < static_cast<std::size_t>(needed)) {
            program.clear();
            return true;
        }
        // The right operand was pushed last and so comes off first; swapping the two would turn "5
        // - 3" into 3 - 5.
        const Value right = values.back();
        values.pop_back();
        Value left = Value::ofBoolean(false);
        if (needed == 2) {
            left = values.back();
            values.pop_back();
        }
        values.push_back(apply(token.code, left, right));
    }
    // Two values without an operator between them, as in "1 0", leave more than one result and
    // count as true, as does an empty stack.
    return values.size() == 1 ? values.front().truth() : true;
}

} // namespace Korvane::VisibleIf
