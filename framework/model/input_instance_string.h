// The instance of a text input: its current UTF-8 text.
#pragma once

#include "framework/model/input_desc_string.h"
#include "framework/model/input_instance_base.h"

#include <string_view>

namespace Korvane {

class InputInstanceString final : public InputInstanceBase {
public:
    // Holds the description's default text and starts modified, so the
    // first run sends the text.
    InputInstanceString(const InputDescString* desc, GraphInstance* parent);

    void restoreDefault() override;
    // True when the text differs from the default in length or bytes.
    bool differsFromDefault() const override;
    // Returns the modified flag and clears it; `previous` is not used.
    bool consumeChange(const void* previous) override;

    // Stores the text, sets the modified flag and marks the altered outputs
    // dirty when it differs from the held text; false when it was equal.
    bool setText(std::string_view text);
    const Text& text() const { return value_; }

    const InputDescString* stringDesc() const { return static_cast<const InputDescString*>(desc()); }

private:
    Text value_;
    bool modified_ = true;
};

} // namespace Korvane
