// One input value as a graph state or a change list holds it: the value
// type code with two flags, and 16 bytes that hold either the components of
// a number or, for images and strings, an index into the image or text
// table of the container that holds the state (all ones: none).
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>
#include <memory>

namespace Korvane {
class InputDescBase;
class InputImage;
class InputInstanceBase;
} // namespace Korvane

namespace Korvane::Details {

// A text as the engine takes it: code points ending with a 0.
using CodePoints = Vector<std::uint32_t>;
using SharedCodePoints = std::shared_ptr<CodePoints>;
using SharedImage = std::shared_ptr<InputImage>;

struct InputValueState {
    static constexpr std::uint32_t kTypeMask = 0xFF;
    // The value equals the one before; sent only because the input asked to
    // be sent again. Neither pushed to the engine nor stored.
    static constexpr std::uint32_t kUnchanged = 0x10000000;
    // The engine resets the input after the run (inputs whose identifier
    // does not start with "$").
    static constexpr std::uint32_t kReset = 0x40000000;
    static constexpr std::uint64_t kNoIndex = ~std::uint64_t{0};

    std::uint32_t typeWord = 0;
    alignas(8) std::uint8_t value[16] = {};

    std::uint32_t typeCode() const { return typeWord & kTypeMask; }
    // Image (5) and string (6) values refer to a table entry.
    bool refersToTable() const { return typeCode() == 5 || typeCode() == 6; }
    std::uint64_t index() const;
    void setIndex(std::uint64_t index);

    // Takes the instance's current value; images and texts are appended to
    // the given tables. The caller has set typeWord.
    void fillFromInstance(const InputInstanceBase& input, Vector<SharedImage>& images, Vector<SharedCodePoints>& texts);
    // Takes the description's default; none for images and strings, and
    // (-1, -1) for the integer2 input "$outputsize". The caller has set
    // typeWord.
    void fillFromDefault(const InputDescBase& desc);
};

} // namespace Korvane::Details
