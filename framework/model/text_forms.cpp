#include "framework/model/text_forms.h"

#include <locale>
#include <string>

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
    InputStringStream reader = makeReader(piece);
    reader >> component; // not a number: 0
}

template <class T>
void extract(std::istream& stream, T& value)
{
    if constexpr (ValueTraits<T>::kComponents == 1) {
        stream >> value;
    } else {
        Math::operator>>(stream, value);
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
    InputStringStream reader = makeReader(rest);
    extract(reader, value);
    return value;
}

std::uint32_t parseUnsigned(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    std::string_view rest(text);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
        rest.remove_suffix(1);
    }
    InputStringStream reader = makeReader(rest);
    unsigned int value = 0;
    reader >> value;
    return value;
}

template <class T>
bool readValue(std::string_view text, T& value)
{
    T read{};
    InputStringStream reader = makeReader(text);
    extract(reader, read);
    if (reader.fail()) {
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
