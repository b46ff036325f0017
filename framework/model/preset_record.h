// A named set of input values for one graph. Values travel as text: numbers
// in their text forms, strings as they are, images as file paths. Records
// are plain values, copied field by field; capturing, applying, reading and
// writing them are the preset operations built on this type.
#pragma once

#include "framework/model/aligned_allocator.h"

#include <cstdint>

namespace Korvane {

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
};

} // namespace Korvane
