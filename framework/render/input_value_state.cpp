/*
 * Fills a 16-byte value slot from a live input or from its description's default, working from the
 * type word the caller set beforehand. Numbers are stored as raw component bytes, while an image
 * or text is appended to the caller's table and the slot keeps its position there. A slot of that
 * second kind therefore has meaning only together with the table it was filled against.
 */
#include "framework/render/input_value_state.h"

#include "framework/base/text_conversion.h"
#include "framework/model/input_desc_base.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"

#include <cstring>

namespace Korvane::Details {

std::uint64_t InputValueState::index() const
{
    std::uint64_t index;
    std::memcpy(&index, value, sizeof index);
    return index;
}

void InputValueState::setIndex(std::uint64_t index) { std::memcpy(value, &index, sizeof index); }

void InputValueState::fillFromInstance(const InputInstanceBase& input, Vector<SharedImage>& images,
                                       Vector<SharedCodePoints>& texts)
{
    const InputDescBase& desc = *input.desc();
    if (desc.holdsNumber()) {
        const auto& number = static_cast<const InputInstanceNumericalBase&>(input);
        std::uint32_t bytes = 4 * componentCount(typeCode());
        // Clamped so the copy cannot read past the instance's value; three components ask for 12
        // bytes, and slot bytes that are not written keep their old content.
        if (bytes > number.rawSize()) {
            bytes = number.rawSize();
        }
        std::memcpy(value, number.rawValue(), bytes);
    } else if (desc.holdsImage()) {
        const auto& image = static_cast<const InputInstanceImage&>(input);
        if (image.sharedImage()) {
            // The size before the push is the position the new entry gets, so these two steps must
            // keep their order.
            setIndex(images.size());
            images.push_back(image.sharedImage());
        } else {
            setIndex(kNoIndex);
        }
    } else if (desc.holdsText()) {
        const auto& text = static_cast<const InputInstanceString&>(input);
        setIndex(texts.size());
        texts.push_back(makeShared<CodePoints>(utf8ToCodePoints(text.text())));
    }
}

void InputValueState::fillFromDefault(const InputDescBase& desc)
{
    if (!desc.holdsNumber()) {
        setIndex(kNoIndex);
        return;
    }
    if (desc.valueType == 8 && desc.identifier == "$outputsize") {
        std::memset(value, 0xFF, 8);
        return;
    }
    // Without a raw default the slot stays as it was, which is zero in a fresh state.
    if (const void* raw = desc.defaultRaw()) {
        std::memcpy(value, raw, 4 * componentCount(typeCode()));
    }
}

} // namespace Korvane::Details
