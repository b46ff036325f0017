// The two names of one run-time input parameter: the input's label (the
// parameter's name text) and its identifier without the leading "$" (its
// internal and script name). The parameter mapping owns each pair; the
// descriptor points at the label until the mapping is rebuilt.
#pragma once

#include <strclass.h>

#include <memory>

namespace Zel::Max {

struct ParamNamePair {
    ParamNamePair(const MSTR& labelText, const MSTR& identifierText)
        : label(std::make_unique<MSTR>(labelText)), identifier(std::make_unique<MSTR>(identifierText))
    {
    }

    // Destroyed in reverse order: the identifier first, then the label.
    std::unique_ptr<MSTR> label;
    std::unique_ptr<MSTR> identifier;
};

} // namespace Zel::Max
