// The channel usage, alias, colour-space and component tables. Each table is
// written one row per line in its source order, so it can be checked row by
// row against the list it was taken from.
#include "framework/model/channel_usage_table.h"

#include <cstring>

namespace Korvane::Details {

namespace {

// The position of a name is its code, and the same numbers are written out by hand in
// kUsageAliases, in defaultColorSpace and in the header's constants, so inserting or moving a row
// means changing all of them together. The two "padding_donotuse" rows keep 17 and 26 occupied so
// that the codes after them stay in place. The array has a fixed bound: a row too many does not
// compile, but a row too few leaves a null pointer at the end, which the lookups would hand out or
// read through.
constinit const char* const kUsageNames[kUsageNameCount] = {
    "diffuse",                          // 0
    "baseColor",                        // 1
    "opacity",                          // 2
    "emissive",                         // 3
    "emissiveIntensity",                // 4
    "ambient",                          // 5
    "ambientOcclusion",                 // 6
    "mask",                             // 7
    "normal",                           // 8
    "bump",                             // 9
    "height",                           // 10
    "heightScale",                      // 11
    "heightLevel",                      // 12
    "displacement",                     // 13
    "specular",                         // 14
    "specularLevel",                    // 15
    "specularColor",                    // 16
    "padding_donotuse",                 // 17
    "glossiness",                       // 18
    "roughness",                        // 19
    "anisotropyLevel",                  // 20
    "anisotropyAngle",                  // 21
    "transmissive",                     // 22
    "reflection",                       // 23
    "refraction",                       // 24
    "coatWeight",                       // 25
    "padding_donotuse",                 // 26
    "coatColor",                        // 27
    "coatRoughness",                    // 28
    "coatIOR",                          // 29
    "coatSpecularLevel",                // 30
    "coatNormal",                       // 31
    "environment",                      // 32
    "IOR",                              // 33
    "dispersion",                       // 34
    "translucency",                     // 35
    "absorptionColor",                  // 36
    "absorptionDistance",               // 37
    "scattering",                       // 38
    "scatteringColor",                  // 39
    "scatteringDistance",               // 40
    "scatteringDistanceScale",          // 41
    "scatteringRedShift",               // 42
    "scatteringRayleigh",               // 43
    "scattering0",                      // 44
    "scattering1",                      // 45
    "scattering2",                      // 46
    "scattering3",                      // 47
    "any",                              // 48
    "metallic",                         // 49
    "sheenOpacity",                     // 50
    "sheenColor",                       // 51
    "sheenRoughness",                   // 52
    "panorama",                         // 53
    "physicalSize",                     // 54
    "baseWeight",                       // 55
    "baseDiffuseRoughness",             // 56
    "specularWeight",                   // 57
    "transmissionDispersionAbbeNumber", // 58
    "transmissionDispersionScale",      // 59
    "transmissionScatter",              // 60
    "transmissionScatterAnisotropy",    // 61
    "transmissionWeight",               // 62
    "subsurfaceScatterAnisotropy",      // 63
    "coatRoughnessAnisotropy",          // 64
    "coatDarkening",                    // 65
    "coatTangent",                      // 66
    "emissionWeight",                   // 67
    "emissionLuminance",                // 68
    "thinFilmWeight",                   // 69
    "thinFilmThickness",                // 70
    "thinFilmIOR",                      // 71
    "thinWalled",                       // 72
    "tangent",                          // 73
    "UNKNOWN",                          // 74
    "internalCount_donotuse",           // 75
};

// Rows 0 to 77: every usage name with its own code, in code order, plus
// "specularEdgeColor" after "specularColor" and "coatOpacity" after
// "coatWeight". Rows 78 to 91: further aliases.
constinit const UsageAlias kUsageAliases[kUsageAliasCount] = {
    {"diffuse", 0},                           // row 0
    {"baseColor", 1},                         // row 1
    {"opacity", 2},                           // row 2
    {"emissive", 3},                          // row 3
    {"emissiveIntensity", 4},                 // row 4
    {"ambient", 5},                           // row 5
    {"ambientOcclusion", 6},                  // row 6
    {"mask", 7},                              // row 7
    {"normal", 8},                            // row 8
    {"bump", 9},                              // row 9
    {"height", 10},                           // row 10
    {"heightScale", 11},                      // row 11
    {"heightLevel", 12},                      // row 12
    {"displacement", 13},                     // row 13
    {"specular", 14},                         // row 14
    {"specularLevel", 15},                    // row 15
    {"specularColor", 16},                    // row 16
    {"specularEdgeColor", 16},                // row 17
    {"padding_donotuse", 17},                 // row 18
    {"glossiness", 18},                       // row 19
    {"roughness", 19},                        // row 20
    {"anisotropyLevel", 20},                  // row 21
    {"anisotropyAngle", 21},                  // row 22
    {"transmissive", 22},                     // row 23
    {"reflection", 23},                       // row 24
    {"refraction", 24},                       // row 25
    {"coatWeight", 25},                       // row 26
    {"coatOpacity", 25},                      // row 27
    {"padding_donotuse", 26},                 // row 28
    {"coatColor", 27},                        // row 29
    {"coatRoughness", 28},                    // row 30
    {"coatIOR", 29},                          // row 31
    {"coatSpecularLevel", 30},                // row 32
    {"coatNormal", 31},                       // row 33
    {"environment", 32},                      // row 34
    {"IOR", 33},                              // row 35
    {"dispersion", 34},                       // row 36
    {"translucency", 35},                     // row 37
    {"absorptionColor", 36},                  // row 38
    {"absorptionDistance", 37},               // row 39
    {"scattering", 38},                       // row 40
    {"scatteringColor", 39},                  // row 41
    {"scatteringDistance", 40},               // row 42
    {"scatteringDistanceScale", 41},          // row 43
    {"scatteringRedShift", 42},               // row 44
    {"scatteringRayleigh", 43},               // row 45
    {"scattering0", 44},                      // row 46
    {"scattering1", 45},                      // row 47
    {"scattering2", 46},                      // row 48
    {"scattering3", 47},                      // row 49
    {"any", 48},                              // row 50
    {"metallic", 49},                         // row 51
    {"sheenOpacity", 50},                     // row 52
    {"sheenColor", 51},                       // row 53
    {"sheenRoughness", 52},                   // row 54
    {"panorama", 53},                         // row 55
    {"physicalSize", 54},                     // row 56
    {"baseWeight", 55},                       // row 57
    {"baseDiffuseRoughness", 56},             // row 58
    {"specularWeight", 57},                   // row 59
    {"transmissionDispersionAbbeNumber", 58}, // row 60
    {"transmissionDispersionScale", 59},      // row 61
    {"transmissionScatter", 60},              // row 62
    {"transmissionScatterAnisotropy", 61},    // row 63
    {"transmissionWeight", 62},               // row 64
    {"subsurfaceScatterAnisotropy", 63},      // row 65
    {"coatRoughnessAnisotropy", 64},          // row 66
    {"coatDarkening", 65},                    // row 67
    {"coatTangent", 66},                      // row 68
    {"emissionWeight", 67},                   // row 69
    {"emissionLuminance", 68},                // row 70
    {"thinFilmWeight", 69},                   // row 71
    {"thinFilmThickness", 70},                // row 72
    {"thinFilmIOR", 71},                      // row 73
    {"thinWalled", 72},                       // row 74
    {"tangent", 73},                          // row 75
    {"UNKNOWN", 74},                          // row 76
    {"internalCount_donotuse", 75},           // row 77
    {"metalness", 49},                        // row 78
    {"specularRoughness", 19},                // row 79
    {"specularRoughnessAnisotropy", 20},      // row 80
    {"specularIOR", 33},                      // row 81
    {"transmissionColor", 36},                // row 82
    {"transmissionDepth", 37},                // row 83
    {"subsurfaceWeight", 35},                 // row 84
    {"subsurfaceColor", 39},                  // row 85
    {"subsurfaceRadius", 40},                 // row 86
    {"subsurfaceRadiusScale", 41},            // row 87
    {"fuzzWeight", 50},                       // row 88
    {"fuzzColor", 51},                        // row 89
    {"fuzzRoughness", 52},                    // row 90
    {"emissionColor", 3},                     // row 91
};

// defaultColorSpace returns positions in this list as plain numbers, so the order is part of its
// contract. "UNKNOWN" stands last at kUnknownColorSpace, which makes looking up that very word and
// failing to find a word give the same answer, 6.
constinit const char* const kColorSpaceNames[kColorSpaceCount] = {
    "Linear",         // 0
    "sRGB",           // 1
    "Passthru",       // 2
    "SNorm",          // 3
    "NormalXYZRight", // 4
    "NormalXYZLeft",  // 5
    "UNKNOWN",        // 6
};

// Position 0 is a placeholder that keeps code 0 free to mean "no match"; the real sets therefore
// start at 1, and so does the search in channelComponentsFromName.
constinit const char* const kComponentNames[kComponentNameCount] = {
    "",    // 0: no listed component set
    "RGB", // 1
    "R",   // 2
    "G",   // 3
    "B",   // 4
    "A",   // 5
};

// Works on the plain character value and not through the locale, so the result is the same on
// every system, and bytes outside A to Z, such as those of UTF-8 sequences, come back unchanged.
// 'M' becomes 'M' - 'A' + 'a' = 'm'.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Both pointers must be non-null; channelUsageFromName checks its argument before it gets here,
// and the other side is a table name.
bool equalsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b)) {
            return false;
        }
    }
    // The loop ends when either text does, so at least one side is at its terminator here. The two
    // are equal only if both are: "coat" against "coatWeight" compares '\0' with 'W' and fails,
    // which keeps a mere prefix from matching.
    return *a == *b;
}

} // namespace

// These four accessors return pointers to static arrays that last as long as the program and must
// not be freed. The pointer carries no length, so a caller has to bound its loop with the matching
// count constant from the header.
const char* const* usageNameTable() { return kUsageNames; }
const UsageAlias* usageAliasTable() { return kUsageAliases; }
const char* const* colorSpaceNames() { return kColorSpaceNames; }
const char* const* channelComponentNames() { return kComponentNames; }

// A linear search over the alias rows, in which the first match wins. That matters for a name
// listed twice: "padding_donotuse" is in rows 18 and 28 and yields 17, never 26. "Metalness" runs
// past the canonical names, matches row 78 and yields 49, the same code as "metallic". The result
// lies between 0 and 75, which canonicalUsageName relies on when it uses it as an index.
std::int32_t channelUsageFromName(const char* name)
{
    if (name == nullptr) {
        return kUnknownUsageCode;
    }
    for (const UsageAlias& alias : kUsageAliases) {
        if (equalsIgnoringAsciiCase(alias.name, name)) {
            return alias.usage;
        }
    }
    return kUnknownUsageCode;
}

// Goes from name to code and back to a name, which folds aliases and letter case together:
// "FUZZCOLOR" matches row 89, gives code 51 and comes back as "sheenColor". The returned text is
// always one from kUsageNames and not the caller's pointer, so it stays valid after `name` is
// gone.
const char* canonicalUsageName(const char* name)
{
    std::int32_t code = channelUsageFromName(name);
    // Code 75 has a table name of its own and an alias row, so without this step the internal
    // count name would be passed on as if it were a usage.
    return kUsageNames[code == kInternalCountUsageCode ? kUnknownUsageCode : code];
}

// Unlike canonicalUsageName this takes a code from anywhere, so both ends are checked before
// indexing. The upper limit is kUnknownUsageCode rather than the table size, so 75 gives "UNKNOWN"
// although it has a row. The padding codes 17 and 26 pass the check and give "padding_donotuse".
const char* usageName(std::int32_t code)
{
    return (code < 0 || code > kUnknownUsageCode) ? kUsageNames[kUnknownUsageCode] : kUsageNames[code];
}

// Letter case counts here, in contrast to the usage lookup: "sRGB" gives 1, but "srgb" gives 6.
std::int32_t colorSpaceFromName(const char* name)
{
    if (name == nullptr) {
        return kUnknownColorSpace;
    }
    for (std::int32_t i = 0; i < kColorSpaceCount; ++i) {
        if (std::strcmp(kColorSpaceNames[i], name) == 0) {
            return i;
        }
    }
    return kUnknownColorSpace;
}

// Only a whole, exact name matches: "RGB" gives 1, while "rgb" and "RGBA" both give 0.
std::int32_t channelComponentsFromName(const char* name)
{
    // An empty name leaves early with the same 0 that a failed search gives.
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    // Starting at 1 skips the placeholder, so a result from this loop is a real component set.
    for (std::int32_t i = 1; i < kComponentNameCount; ++i) {
        if (std::strcmp(kComponentNames[i], name) == 0) {
            return i;
        }
    }
    return 0;
}

// Chooses by the numeric usage code and returns a position in kColorSpaceNames. `linear` makes a
// difference only for the colour and height cases; the normals and the default give the same space
// either way. Callers holding a name have to turn it into a code first, which also brings aliases
// in: "emissionColor" becomes 3 and is handled as emissive.
std::int32_t defaultColorSpace(std::int32_t usage, bool linear)
{
    switch (usage) {
    case 0:  // diffuse
    case 1:  // baseColor
    case 3:  // emissive
    case 14: // specular
    case 22: // transmissive
    case 27: // coatColor
        // "Linear" when linear is asked for, otherwise "sRGB": baseColor (1) gives 0 or 1.
        return linear ? 0 : 1;
    case 8:  // normal
    case 31: // coatNormal
        // "NormalXYZLeft". The tangent usages, 66 and 73, are not listed with the normals and take
        // the default.
        return 5;
    case 10: // height
    case 13: // displacement
        // "Passthru" when linear, otherwise "SNorm". heightScale (11) and heightLevel (12) are not
        // part of this case and give 2 in both forms.
        return linear ? 2 : 3;
    default:
        // "Passthru" for each code not listed above, including 74 and values outside the table, so
        // no range check is needed. Membership follows the listed codes and not the word "Color"
        // in a name: sheenColor (51) and specularColor (16) also end here.
        return 2;
    }
}

} // namespace Korvane::Details
