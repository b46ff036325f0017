// The description of one graph of a package: metadata, output descriptions,
// input descriptions (owned), embedded presets and two uid indexes. The
// package's description reader fills it and the pixel-format policy may
// adjust its image outputs; nothing changes it afterwards. Graph instances
// point at it, so it must outlive them.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/graph_output_desc.h"
#include "framework/model/math_vector.h"
#include "framework/model/preset_record.h"

#include <cstdint>

namespace Korvane {

class InputDescBase;
class PackageDesc;

// The graph type names; the graph type code is the position (10 entries).
const char* const* graphTypeNames();
inline constexpr std::int32_t kGraphTypeCount = 10;
// The material model names; the material model code is the position (5).
const char* const* materialModelNames();
inline constexpr std::int32_t kMaterialModelCount = 5;

class PackageGraphDesc {
public:
    // One entry of a uid index.
    struct UidPosition {
        std::uint32_t uid;
        std::uint64_t position;
    };

    static constexpr std::int32_t kUnspecifiedGraphType = 8; // "UNSPECIFIED"
    static constexpr std::int32_t kUndefinedMaterialModel = 3; // "UNDEFINED"

    PackageGraphDesc() = default;
    // Copies every field and gives the copy its own input descriptions, each
    // a duplicate of the source's (a duplicate that cannot be allocated is
    // left out, and the input index is then rebuilt for what was copied).
    PackageGraphDesc(const PackageGraphDesc& other);
    PackageGraphDesc& operator=(const PackageGraphDesc& other);
    PackageGraphDesc(PackageGraphDesc&& other) noexcept;
    PackageGraphDesc& operator=(PackageGraphDesc&& other) noexcept;
    // Destroys every owned input description.
    ~PackageGraphDesc();

    // Rebuild the output (input) uid index from the current lists: one
    // entry per output (input), sorted by uid and, for equal uids, by
    // position.
    void indexOutputs();
    void indexInputs();

    // Position of the output (input) of that uid; among equal uids the
    // smallest position. The number of outputs (inputs) when none has it.
    std::uint64_t outputPosition(std::uint32_t uid) const;
    std::uint64_t inputPosition(std::uint32_t uid) const;

    Text packageUrl; // "pkgurl"
    Text label;
    Text description;
    Text category;
    Text keywords;
    Text author;
    Text authorUrl;
    Text userTag;
    Text group;
    std::int32_t graphType = kUnspecifiedGraphType;
    std::int32_t materialModel = kUndefinedMaterialModel;
    Text graphTypeText;
    Text materialModelText;
    Text xmpText;
    // Document order.
    Vector<GraphOutputDesc> outputs;
    // Owned (destroyed with the description): global inputs first, then the
    // graph's own.
    Vector<InputDescBase*> inputs;
    Vector<PresetRecord> presets;
    Math::Vector3<float> physicalSize;
    Vector<std::uint8_t> iconBytes;
    // The package that holds this description; not owned, may be null.
    PackageDesc* parentPackage = nullptr;
    Vector<UidPosition> outputIndex;
    Vector<UidPosition> inputIndex;

private:
    void destroyInputs() noexcept;
    void copyInputsFrom(const PackageGraphDesc& other);
};

} // namespace Korvane
