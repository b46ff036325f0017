// The description of a text (string) input.
#pragma once

#include "framework/model/input_desc_base.h"

#include <string_view>

namespace Korvane {

class InputDescString final : public InputDescBase {
public:
    explicit InputDescString(std::string_view defaultText = {});
    InputDescString(const InputDescString&) = default;

    bool holdsText() const override;
    // A copy of the base fields and the default text.
    InputDescBase* duplicate() const override;
    // A new text instance holding the default text, flagged modified so the
    // first run sends it.
    InputInstanceBase* makeInstance(GraphInstance* graph) const override;

    Text defaultText;
};

} // namespace Korvane
