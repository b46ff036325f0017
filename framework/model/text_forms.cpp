#include "framework/model/text_forms.h"

#include <locale>
#include <optional>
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
    PooledReader reader(piece);
    reader.stream() >> component; // not a number: 0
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
    PooledReader reader(rest);
    extract(reader.stream(), value);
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
    PooledReader reader(rest);
    unsigned int value = 0;
    reader.stream() >> value;
    return value;
}

template <class T>
bool readValue(std::string_view text, T& value)
{
    T read{};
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
