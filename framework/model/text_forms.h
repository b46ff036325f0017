// The text forms of the framework's numbers. Attribute values, preset values
// and values exchanged with the user interface become numbers here and go
// back to text here, always in the C locale whatever the process locale is:
//  - int: decimal digits with an optional sign;
//  - float: as a standard stream writes it by default (six significant
//    digits, exponent form below 1e-4 and from 1e6 on, no trailing zeros);
//  - vectors: the components in order, joined by "," without blanks.
// Reading follows standard stream extraction: leading white space is
// skipped, the longest prefix that forms a number is taken and the rest is
// ignored.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/math_vector.h"

#include <cstdint>
#include <sstream>
#include <string_view>

namespace Korvane::Details {

// String streams over the framework allocator.
using InputStringStream = std::basic_istringstream<char, std::char_traits<char>, aligned_allocator<char>>;
using OutputStringStream = std::basic_ostringstream<char, std::char_traits<char>, aligned_allocator<char>>;

// A stream that reads (writes) numbers in the C locale.
InputStringStream makeReader(std::string_view text);
OutputStringStream makeWriter();

// The value of an attribute text: null gives 0 in every component; blanks
// and tabs at the end are removed and T is read from the rest; components
// the text does not provide, and a text that does not parse, give 0.
// Defined for int, float and the Vector2/3/4 of int and float.
template <class T>
T parseValue(const char* text);

// The same for unsigned 32-bit values (uids, sizes, counts): null, empty or
// non-numeric text gives 0.
std::uint32_t parseUnsigned(const char* text);
// The same for a piece of text that holds no NUL character.
std::uint32_t parseUnsigned(std::string_view text);

// Reads a whole text into `value`, starting from all components 0. False
// when the read fails: a scalar text without a number at its start (after
// white space), or a vector text that runs out before every component had a
// piece. `value` is only written on success.
template <class T>
bool readValue(std::string_view text, T& value);

// A text that is one float and nothing more, in the plain forms every
// standard reading of a float (stream, "%f", strtof) reads alike: optional
// blanks and sign, digits with an optional point and exponent, a normal
// value or an exact zero. False, leaving `value` alone, for every other text
// (which the caller then reads its own way).
bool readWholeFloat(std::string_view text, float& value);

// The text form of a value.
template <class T>
Text toText(const T& value);

} // namespace Korvane::Details
