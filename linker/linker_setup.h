// The linker's configuration: API version, engine platform, five options and
// seven callbacks. Owned by the caller; it outlives every session on it.
#pragma once

#include "linker/linker.h"

#include <cstdint>

struct LinkerSetup {
    std::uint32_t apiVersion = 0; // checked at creation only
    std::uint32_t platformId = 0; // copied into every workspace's environment
    // Workspaces keep a pointer to this array, so later changes are seen.
    std::uint64_t options[LINKER_OPTION_COUNT] = {};
    LinkerCallback callbacks[LINKER_CALLBACK_COUNT] = {};

    LinkerSetup(std::uint32_t version, std::uint32_t platform);

    template <class Callback>
    Callback callback(std::int32_t id) const
    {
        return reinterpret_cast<Callback>(callbacks[id]);
    }
};
