#include "framework/model/text_forms.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <optional>
#include <string>
#include <type_traits>

namespace Korvane {
namespace Details {

InputStringStream makeReader(std::string_view text)
{
    InputStringStream stream{Text(text)};
    stream.imbue(std::locale::classic());
    return stream;
}

OutputStringStream makeWriter()
{
    OutputStringStream stream;
    stream.imbue(std::locale::classic());
    return stream;
}

namespace {

// Making a string stream and giving it the C locale costs more than the
// number it then reads, and descriptions hold thousands of numbers. Each
// thread keeps its C-locale readers and lends them out; a vector's pieces are
// read while the whole text's reader is still lent, hence one per depth.
class PooledReader {
public:
    explicit PooledReader(std::string_view text) : depth_(lentReaders)
    {
        Vector<UniquePtr<InputStringStream>>& pool = readerPool();
        if (pool.size() <= depth_) {
            pool.emplace_back(newObject<InputStringStream>(makeReader(text)));
        } else if (pool[depth_]) {
            pool[depth_]->str(Text(text));
            pool[depth_]->clear();
        }
        if (!pool[depth_]) {
            // No memory for a reader to keep: use one for this read only.
            fallback_.emplace(makeReader(text));
        }
        ++lentReaders; // only once nothing above can throw any more
    }
    ~PooledReader() { --lentReaders; }
    PooledReader(const PooledReader&) = delete;
    PooledReader& operator=(const PooledReader&) = delete;

    InputStringStream& stream() { return fallback_ ? *fallback_ : *readerPool()[depth_]; }

private:
    static Vector<UniquePtr<InputStringStream>>& readerPool()
    {
        thread_local Vector<UniquePtr<InputStringStream>> pool;
        return pool;
    }
    static thread_local std::size_t lentReaders;

    std::size_t depth_;
    std::optional<InputStringStream> fallback_;
};

thread_local std::size_t PooledReader::lentReaders = 0;

template <class T>
void extract(std::istream& stream, T& value)
{
    if constexpr (ValueTraits<T>::kComponents == 1) {
        stream >> value;
    } else {
        Math::operator>>(stream, value);
    }
}

// Numbers without a stream: the forms descriptions are made of (blanks, an
// optional sign, then digits, with a point and an exponent for floats) go
// through std::from_chars, which rounds exactly as the stream's conversion
// does. Whatever the two might read apart is left to the stream: overflow,
// underflow, a dangling exponent, "inf" and "nan", two signs, a minus before
// an unsigned number, and text that is no number at all. So both ways always
// give the same value and the same failure.
bool isStreamBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

template <class N>
bool quickRead(std::string_view text, N& value, const char** numberEnd = nullptr)
{
    std::size_t at = 0;
    while (at < text.size() && isStreamBlank(text[at])) {
        ++at;
    }
    if (at < text.size() && text[at] == '+') {
        ++at; // from_chars takes no plus sign
        if (at < text.size() && text[at] == '-') {
            return false; // two signs are left to the stream
        }
    } else if (std::is_unsigned_v<N> && at < text.size() && text[at] == '-') {
        return false;
    }
    const char* begin = text.data() + at;
    const char* end = text.data() + text.size();
    const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
    const bool pointFirst = std::is_floating_point_v<N> && end - digits >= 2 && digits[0] == '.' && isDigit(digits[1]);
    if (digits == end || !(isDigit(*digits) || pointFirst)) {
        return false;
    }
    N read{};
    std::from_chars_result result {};
    if constexpr (std::is_floating_point_v<N>) {
        result = std::from_chars(begin, end, read, std::chars_format::general);
    } else {
        result = std::from_chars(begin, end, read, 10);
    }
    if (result.ec != std::errc()) {
        return false;
    }
    if constexpr (std::is_floating_point_v<N>) {
        if (result.ptr != end && (*result.ptr == 'e' || *result.ptr == 'E')) {
            return false; // an exponent without digits fails the stream's read
        }
        if (read == 0) {
            // A true zero has no other digit before its exponent; anything
            // else underflowed.
            for (const char* c = digits; c != result.ptr && *c != 'e' && *c != 'E'; ++c) {
                if (*c >= '1' && *c <= '9') {
                    return false;
                }
            }
        } else if (!std::isnormal(read)) {
            return false;
        }
    }
    value = read;
    if (numberEnd != nullptr) {
        *numberEnd = result.ptr;
    }
    return true;
}

// The pieces of a vector text as the stream reads them: up to each ",", an
// empty piece keeping its component; `complete` is false when the text ran
// out before every component had a piece. False when a piece is left to
// the stream.
template <class T>
bool quickReadVector(std::string_view text, T& value, bool& complete)
{
    complete = true;
    std::size_t at = 0;
    for (unsigned i = 0; i < ValueTraits<T>::kComponents; ++i) {
        if (at >= text.size()) {
            complete = false;
            return true;
        }
        const std::size_t comma = text.find(',', at);
        const std::size_t pieceEnd = comma == std::string_view::npos ? text.size() : comma;
        const std::string_view piece = text.substr(at, pieceEnd - at);
        at = comma == std::string_view::npos ? text.size() : comma + 1;
        if (!piece.empty() && !quickRead(piece, ValueTraits<T>::at(value, i))) {
            return false;
        }
    }
    return true;
}

template <class C>
void readPiece(std::istream& stream, C& component)
{
    Text piece;
    if (!std::getline(stream, piece, ',')) {
        return; // no character left: the stream fails
    }
    if (piece.empty()) {
        return; // an empty piece keeps the component
    }
    if (quickRead(std::string_view(piece), component)) {
        return;
    }
    PooledReader reader(piece);
    reader.stream() >> component; // not a number: 0
}

// Reads value from the text without a stream where that reads the same;
// false when the stream must read it. complete: false when a scalar text
// holds no number or a vector text ran out of pieces.
template <class T>
bool quickReadValue(std::string_view text, T& value, bool& complete)
{
    if constexpr (ValueTraits<T>::kComponents == 1) {
        complete = true;
        return quickRead(text, value);
    } else {
        return quickReadVector(text, value, complete);
    }
}

} // namespace

template <class T>
T parseValue(const char* text)
{
    T value{};
    if (text == nullptr) {
        return value;
    }
    std::string_view rest(text);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
        rest.remove_suffix(1);
    }
    bool complete = true;
    if (quickReadValue(rest, value, complete)) {
        return value;
    }
    value = T{};
    PooledReader reader(rest);
    extract(reader.stream(), value);
    return value;
}

std::uint32_t parseUnsigned(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    return parseUnsigned(std::string_view(text));
}

std::uint32_t parseUnsigned(std::string_view text)
{
    std::string_view rest(text);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
        rest.remove_suffix(1);
    }
    unsigned int value = 0;
    if (quickRead(rest, value)) {
        return value;
    }
    PooledReader reader(rest);
    reader.stream() >> value;
    return value;
}

bool readWholeFloat(std::string_view text, float& value)
{
    const char* end = nullptr;
    float read = 0;
    if (!quickRead(text, read, &end) || end != text.data() + text.size()) {
        return false;
    }
    value = read;
    return true;
}

template <class T>
bool readValue(std::string_view text, T& value)
{
    T read{};
    bool complete = true;
    if (quickReadValue(text, read, complete)) {
        if (!complete) {
            return false;
        }
        value = read;
        return true;
    }
    read = T{};
    PooledReader reader(text);
    extract(reader.stream(), read);
    if (reader.stream().fail()) {
        return false;
    }
    value = read;
    return true;
}

template <class T>
Text toText(const T& value)
{
    OutputStringStream writer = makeWriter();
    writer << value;
    return writer.str();
}

#define KORVANE_TEXT_FORMS(T)                                          \
    template T parseValue<T>(const char*);                             \
    template bool readValue<T>(std::string_view, T&);                  \
    template Text toText<T>(const T&);

KORVANE_TEXT_FORMS(int)
KORVANE_TEXT_FORMS(float)
KORVANE_TEXT_FORMS(Math::Vector2<int>)
KORVANE_TEXT_FORMS(Math::Vector2<float>)
KORVANE_TEXT_FORMS(Math::Vector3<int>)
KORVANE_TEXT_FORMS(Math::Vector3<float>)
KORVANE_TEXT_FORMS(Math::Vector4<int>)
KORVANE_TEXT_FORMS(Math::Vector4<float>)

#undef KORVANE_TEXT_FORMS

} // namespace Details

namespace Math::Details {

void readComponent(std::istream& stream, int& component) { Korvane::Details::readPiece(stream, component); }
void readComponent(std::istream& stream, float& component) { Korvane::Details::readPiece(stream, component); }

} // namespace Math::Details
} // namespace Korvane
