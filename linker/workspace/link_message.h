// One diagnostic of a link: collected while sources are added and graphs are
// emitted, and delivered to the caller only when the session builds.
#pragma once

#include "linker/base/linker_allocator.h"

#include <cstdint>

struct LinkMessage {
    std::uint32_t severity = 0; // 0, 1 or 2; the assembly reader's rejections use 2
    std::uint32_t code = 0;
    LinkerString text;          // without a final period
};
