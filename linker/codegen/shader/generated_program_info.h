// What the driver hands a writer besides the program: the registers the
// program needs, the driver's flags word and the textures it samples.
#pragma once

#include <cstdint>

struct GeneratedProgramInfo {
    std::uint32_t registerCount = 0;
    std::uint32_t flags = 0;
    std::uint32_t textureCount = 0;
};
