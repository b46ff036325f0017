// Readers of the "input" elements of a package description: one input
// description of the kind the element's type code names, linked into the
// outputs of the graph that it alters.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/input_desc_numerical.h"

#include <cstdint>

class TiXmlElement;

namespace Korvane {
class InputDescBase;
class PackageGraphDesc;
}

namespace Korvane::Details {

inline constexpr std::int32_t kInputWidgetCount = 9;
inline constexpr std::int32_t kColorWidget = 3; // "color"

// The widget texts of an input's gui; the widget code is the position
// (position 0 is the empty text).
const char* const* inputWidgetNames();
// The position of `name` in the widget list by exact comparison; 0 for
// null, empty or unlisted text.
std::int32_t inputWidgetFromName(const char* name);

// A new input description owned by the caller, or null when the element's
// type code is missing or not one of the readable types (the font type
// included). On success the input's uid is appended to the altering-input
// list of every output of `graph` it alters; the graph's output uid index
// must be built before the call.
InputDescBase* parseInputElement(const TiXmlElement& element, PackageGraphDesc& graph);

// The numerical part of an "input" element: the default, limits, step,
// flags, labels and combo items; the caller fills the base fields. Null
// when the description cannot be allocated.
template <class T>
UniquePtr<InputDescNumerical<T>> parseNumericalInput(const TiXmlElement& element);

// The same from the element's "default" text (null when absent) and its
// "inputgui" child (null when it has none).
template <class T>
UniquePtr<InputDescNumerical<T>> readNumericalInput(const char* defaultText, const TiXmlElement* gui);

} // namespace Korvane::Details
