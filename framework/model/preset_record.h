// A named set of input values for one graph. Values travel as text: numbers
// in their text forms, strings as they are, images as file paths. Records
// are plain values, copied field by field; capturing, applying, reading and
// writing them are the preset operations built on this type.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>

namespace Korvane {

class GraphInstance;

struct PresetRecord {
    struct InputSetting {
        // Value type code when the preset gave none: never applied.
        static constexpr std::int32_t kNoType = 0xFFFF;

        std::uint32_t uid = 0;
        Text identifier;
        std::int32_t valueType = kNoType;
        // The text form of a number, the text of a string input, or the file
        // path of an image.
        Text value;
        // Only for float3 and float4 inputs.
        Text spotColorInfo;
    };

    Text packageUrl;
    Text label;
    Text description;
    Text userTags;
    Vector<InputSetting> inputs;

    // Takes the graph's package URL and appends one setting per input that
    // differs from its default (preset_record.cpp).
    void capture(const GraphInstance& graph);
    // Applies every setting that finds its input (by uid, else by
    // identifier) with the same value type; mode 0 also returns every other
    // input except images to its default. True when a setting was applied.
    bool applyTo(GraphInstance& graph, int mode) const;
};

} // namespace Korvane
