// The image and text kinds of input description and instance.
#include "framework/model/input_desc_image.h"
#include "framework/model/input_desc_string.h"
#include "framework/model/input_image.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/input_instance_string.h"

namespace Korvane {

InputDescImage::InputDescImage() { valueType = kImage; }

bool InputDescImage::holdsImage() const { return true; }

InputDescBase* InputDescImage::duplicate() const
{
    InputDescImage* copy = Details::newObject<InputDescImage>(*this);
    // Only a successful allocation is touched; on failure the null goes straight back to the
    // caller.
    if (copy != nullptr) {
        // The copy constructor brings every flag across, and this mask then clears all bits except
        // the colour and float ones, so no other flag of the source reaches the duplicate.
        copy->flags &= kColorFlag | kFloatFlag;
    }
    return copy;
}

InputInstanceBase* InputDescImage::makeInstance(GraphInstance* graph) const
{
    // The instance keeps this description as a plain pointer, so the description has to outlive
    // it.
    return Details::newObject<InputInstanceImage>(this, graph);
}

InputDescString::InputDescString(std::string_view text) : defaultText(text) { valueType = kString; }

bool InputDescString::holdsText() const { return true; }

InputDescBase* InputDescString::duplicate() const { return Details::newObject<InputDescString>(*this); }

InputInstanceBase* InputDescString::makeInstance(GraphInstance* graph) const
{
    return Details::newObject<InputInstanceString>(this, graph);
}

InputInstanceImage::InputInstanceImage(const InputDescBase* desc, GraphInstance* parent) : InputInstanceBase(desc, parent) {}

InputInstanceImage::~InputInstanceImage() = default;

void InputInstanceImage::setImage(const std::shared_ptr<InputImage>& image)
{
    // Compares the pointers, not the pixels: setting the held image again after editing it does
    // nothing here, and consumeChange picks up the edit through takeChanged.
    if (image.get() == image_.get()) {
        return;
    }
    image_ = image;
    markOutputsDirty();
    modified_ = true;
}

void InputInstanceImage::restoreDefault()
{
    if (!image_) {
        return;
    }
    image_.reset();
    markOutputsDirty();
    // The flag outlives the dropped image, so the next consumeChange still returns true once
    // although nothing is held.
    modified_ = true;
}

bool InputInstanceImage::differsFromDefault() const { return image_ != nullptr; }

bool InputInstanceImage::consumeChange(const void*)
{
    // Asked before modified_ is tested, not inside the condition: there a set modified_ would
    // short-circuit the call, and a new image with its own pending change would be reported in two
    // calls instead of one.
    const bool changed = image_ && image_->takeChanged();
    if (modified_ || changed) {
        modified_ = false;
        return true;
    }
    return false;
}

// Reads the default text through desc, so desc must not be null here, although the base
// constructor accepts null.
InputInstanceString::InputInstanceString(const InputDescString* desc, GraphInstance* parent)
    : InputInstanceBase(desc, parent), value_(desc->defaultText)
{
}

bool InputInstanceString::setText(std::string_view text)
{
    // An equal text returns before the flag is touched, so a change still waiting for
    // consumeChange stays pending.
    if (std::string_view(value_) == text) {
        return false;
    }
    value_.assign(text);
    modified_ = true;
    markOutputsDirty();
    return true;
}

void InputInstanceString::restoreDefault() { setText(stringDesc()->defaultText); }

bool InputInstanceString::differsFromDefault() const { return std::string_view(value_) != std::string_view(stringDesc()->defaultText); }

bool InputInstanceString::consumeChange(const void*)
{
    // The flag records that a store happened, not a net difference: going from "a" to "b" and back
    // to "a" between two calls still returns true.
    const bool modified = modified_;
    modified_ = false;
    return modified;
}

} // namespace Korvane
