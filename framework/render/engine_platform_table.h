// The engine platforms by id, with their names and descriptions: what an
// engine reports at offset 0 of its version record, and what the linker
// decodes to choose its code generator.
#pragma once

#include <cstdint>

namespace Korvane::Details {

struct EnginePlatformRow {
    std::uint32_t id;
    const char* name;
    const char* description;
    std::uint32_t sixteen; // 16 in every row
};

inline constexpr std::uint32_t kEnginePlatformCount = 16;
extern const EnginePlatformRow enginePlatformTable[kEnginePlatformCount];

// The first row of the table.
const EnginePlatformRow* getEnginePlatformTable();

} // namespace Korvane::Details
