// The names a channel of an output or image input is described with: usage
// names and their aliases, colour spaces and component sets, with the
// lookups the description readers use. The tables themselves are data in
// channel_usage_table.cpp.
#pragma once

#include <cstdint>

namespace Korvane::Details {

// One row of the alias table: a name and the usage code it stands for.
struct UsageAlias {
    const char* name;
    std::int32_t usage;
};

inline constexpr std::int32_t kUsageNameCount = 76;
inline constexpr std::int32_t kUsageAliasCount = 92;
inline constexpr std::int32_t kColorSpaceCount = 7;
inline constexpr std::int32_t kComponentNameCount = 6;

inline constexpr std::int32_t kUnknownUsageCode = 74;      // "UNKNOWN"
inline constexpr std::int32_t kInternalCountUsageCode = 75; // "internalCount_donotuse"
inline constexpr std::int32_t kUnknownColorSpace = 6;       // "UNKNOWN"

// The usage name of every usage code (the code is the position).
const char* const* usageNameTable();
// Every name a usage is recognised by, searched in row order.
const UsageAlias* usageAliasTable();
// The colour-space names (the index is the position).
const char* const* colorSpaceNames();
// The component-set names; position 0 is the empty text (nothing matches it).
const char* const* channelComponentNames();

// The code of the first alias row equal to `name` ignoring ASCII letter
// case; 74 ("UNKNOWN") for null or an unlisted name.
std::int32_t channelUsageFromName(const char* name);
// The usage name of the code that channelUsageFromName gives, with 75 mapped
// to 74: an alias yields its canonical name, any other text "UNKNOWN".
const char* canonicalUsageName(const char* name);
// The usage name of a code; codes below 0 or above 74 give "UNKNOWN".
const char* usageName(std::int32_t code);
// The position of `name` in the colour-space list (exact comparison); 6 for
// null or any other text.
std::int32_t colorSpaceFromName(const char* name);
// The components code of `name`: "RGB" 1, "R" 2, "G" 3, "B" 4, "A" 5 (exact
// comparison); 0 for null, empty or any other text.
std::int32_t channelComponentsFromName(const char* name);
// The colour space a usage is stored in by default; `linear` picks the
// linear form of the colour usages and the pass-through form of heights.
std::int32_t defaultColorSpace(std::int32_t usage, bool linear);

} // namespace Korvane::Details
