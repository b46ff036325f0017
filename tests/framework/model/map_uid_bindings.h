// Graph bindings for relink tests: a plain map from each uid the graph's
// description gives to the slot holding its translated uid.
#pragma once

#include "framework/model/relink_context.h"

#include <map>

namespace Korvane::Testing {

class MapUidBindings : public Details::UidBindingLookup {
public:
    std::uint32_t* findTranslatedUid(bool isOutput, std::uint32_t uid) override
    {
        auto& slots = isOutput ? outputs : inputs;
        auto found = slots.find(uid);
        return found != slots.end() ? &found->second : nullptr;
    }

    std::map<std::uint32_t, std::uint32_t> outputs;
    std::map<std::uint32_t, std::uint32_t> inputs;
};

} // namespace Korvane::Testing
