/*
 * Manages the lifetime of a graph description and its lookup by uid. The inputs are raw owning
 * pointers, so copying duplicates each one, moving hands them over and leaves the source empty,
 * and destruction deletes them. Lookups run a binary search on sorted uid and position pairs,
 * which are valid for the lists as they stood when indexed. Whoever changes a list must therefore
 * index it again before looking anything up. The name tables supply the texts whose positions
 * serve as type and model codes.
 */
#include "framework/model/package_graph_desc.h"

#include "framework/model/input_desc_base.h"

#include <algorithm>
#include <utility>

namespace Korvane {

namespace {

// The order is fixed by code elsewhere: kUnspecifiedGraphType is position 8, and the description
// reader uses 6 for "light" and 9 for "UNKNOWN". An entry too few would leave a null pointer at
// the end for name searches to compare with.
constinit const char* const kGraphTypeNames[kGraphTypeCount] = {
    "material",
    "decal_material",
    "atlas_material",
    "filter",
    "mesh_based_generator",
    "texture_generator",
    "light",
    "light_texture",
    "UNSPECIFIED",
    "UNKNOWN",
};

// Positions 3 and 4 are relied on as kUndefinedMaterialModel and as the description reader's code
// for an unrecognised model.
constinit const char* const kMaterialModelNames[kMaterialModelCount] = {
    "openpbr_v1_1",
    "usd_preview_surface",
    "velmora_standard_material_v4_0",
    "UNDEFINED",
    "UNKNOWN",
};

// The uidOf function hides the difference between the two lists, as outputs are stored by value
// and inputs by pointer.
template <class List>
void buildIndex(Vector<PackageGraphDesc::UidPosition>& index, const List& list, std::uint32_t (*uidOf)(const typename List::value_type&))
{
    index.clear();
    index.reserve(list.size());
    for (std::uint64_t p = 0; p < list.size(); ++p) {
        index.push_back({uidOf(list[p]), p});
    }
    // std::sort does not keep the order of equal elements, so the position settles ties. Uids 7,
    // 3, 7 become (3,1), (7,0), (7,2).
    std::sort(index.begin(), index.end(), [](const auto& a, const auto& b) {
        return a.uid != b.uid ? a.uid < b.uid : a.position < b.position;
    });
}

std::uint64_t findPosition(const Vector<PackageGraphDesc::UidPosition>& index, std::uint32_t uid, std::uint64_t absent)
{
    // Finds the first entry whose uid is not below the wanted one, which is the smallest position
    // among duplicates. With the entries (3,1), (7,0), (7,2), uid 7 gives position 0, while uid 5
    // also lands on (7,0), differs from it and gives absent.
    auto it = std::lower_bound(index.begin(), index.end(), uid,
        [](const PackageGraphDesc::UidPosition& entry, std::uint32_t wanted) { return entry.uid < wanted; });
    return (it != index.end() && it->uid == uid) ? it->position : absent;
}

} // namespace

const char* const* graphTypeNames() { return kGraphTypeNames; }
const char* const* materialModelNames() { return kMaterialModelNames; }

PackageGraphDesc::PackageGraphDesc(const PackageGraphDesc& other)
    : packageUrl(other.packageUrl),
      label(other.label),
      description(other.description),
      category(other.category),
      keywords(other.keywords),
      author(other.author),
      authorUrl(other.authorUrl),
      userTag(other.userTag),
      group(other.group),
      graphType(other.graphType),
      materialModel(other.materialModel),
      graphTypeText(other.graphTypeText),
      materialModelText(other.materialModelText),
      xmpText(other.xmpText),
      outputs(other.outputs),
      presets(other.presets),
      physicalSize(other.physicalSize),
      iconBytes(other.iconBytes),
      parentPackage(other.parentPackage),
      outputIndex(other.outputIndex),
      inputIndex(other.inputIndex)
{
    // The input list is left out of the initialisers because copying its pointers would give two
    // owners to each input. This call comes after inputIndex is copied, as it may have to rebuild
    // it.
    copyInputsFrom(other);
}

PackageGraphDesc& PackageGraphDesc::operator=(const PackageGraphDesc& other)
{
    // Without this test, self-assignment would destroy the inputs before they could be duplicated.
    if (this == &other) {
        return *this;
    }
    // Also empties the list, which copyInputsFrom relies on because it appends.
    destroyInputs();
    packageUrl = other.packageUrl;
    label = other.label;
    description = other.description;
    category = other.category;
    keywords = other.keywords;
    author = other.author;
    authorUrl = other.authorUrl;
    userTag = other.userTag;
    group = other.group;
    graphType = other.graphType;
    materialModel = other.materialModel;
    graphTypeText = other.graphTypeText;
    materialModelText = other.materialModelText;
    xmpText = other.xmpText;
    outputs = other.outputs;
    presets = other.presets;
    physicalSize = other.physicalSize;
    iconBytes = other.iconBytes;
    parentPackage = other.parentPackage;
    outputIndex = other.outputIndex;
    inputIndex = other.inputIndex;
    // Stays last, so that an index rebuilt for skipped inputs is not overwritten by the source's.
    copyInputsFrom(other);
    return *this;
}

// Exchanging the inputs guarantees an empty list in the source, whose destructor then deletes
// nothing. Being noexcept lets a growing vector move graphs instead of duplicating their inputs.
PackageGraphDesc::PackageGraphDesc(PackageGraphDesc&& other) noexcept
    : packageUrl(std::move(other.packageUrl)),
      label(std::move(other.label)),
      description(std::move(other.description)),
      category(std::move(other.category)),
      keywords(std::move(other.keywords)),
      author(std::move(other.author)),
      authorUrl(std::move(other.authorUrl)),
      userTag(std::move(other.userTag)),
      group(std::move(other.group)),
      graphType(other.graphType),
      materialModel(other.materialModel),
      graphTypeText(std::move(other.graphTypeText)),
      materialModelText(std::move(other.materialModelText)),
      xmpText(std::move(other.xmpText)),
      outputs(std::move(other.outputs)),
      inputs(std::exchange(other.inputs, {})),
      presets(std::move(other.presets)),
      physicalSize(other.physicalSize),
      iconBytes(std::move(other.iconBytes)),
      parentPackage(other.parentPackage),
      outputIndex(std::move(other.outputIndex)),
      inputIndex(std::move(other.inputIndex))
{
}

PackageGraphDesc& PackageGraphDesc::operator=(PackageGraphDesc&& other) noexcept
{
    if (this != &other) {
        // The old inputs must go before their pointers are overwritten, or they would leak. The
        // test above keeps a self-move from deleting the inputs it should keep.
        destroyInputs();
        packageUrl = std::move(other.packageUrl);
        label = std::move(other.label);
        description = std::move(other.description);
        category = std::move(other.category);
        keywords = std::move(other.keywords);
        author = std::move(other.author);
        authorUrl = std::move(other.authorUrl);
        userTag = std::move(other.userTag);
        group = std::move(other.group);
        graphType = other.graphType;
        materialModel = other.materialModel;
        graphTypeText = std::move(other.graphTypeText);
        materialModelText = std::move(other.materialModelText);
        xmpText = std::move(other.xmpText);
        outputs = std::move(other.outputs);
        inputs = std::exchange(other.inputs, {});
        presets = std::move(other.presets);
        physicalSize = other.physicalSize;
        iconBytes = std::move(other.iconBytes);
        parentPackage = other.parentPackage;
        outputIndex = std::move(other.outputIndex);
        inputIndex = std::move(other.inputIndex);
    }
    return *this;
}

PackageGraphDesc::~PackageGraphDesc() { destroyInputs(); }

void PackageGraphDesc::destroyInputs() noexcept
{
    for (InputDescBase* input : inputs) {
        Details::deleteObject(input);
    }
    // Leaves no dangling pointers behind, so the list can be refilled or destroyed again.
    inputs.clear();
}

void PackageGraphDesc::copyInputsFrom(const PackageGraphDesc& other)
{
    // With the room reserved, push_back below does not reallocate, so it cannot fail while a new
    // duplicate has no owner yet.
    inputs.reserve(other.inputs.size());
    bool complete = true;
    for (const InputDescBase* input : other.inputs) {
        InputDescBase* copy = input ? input->duplicate() : nullptr;
        if (copy == nullptr) {
            complete = false;
            continue;
        }
        inputs.push_back(copy);
    }
    // A skipped input shifts the later ones down: if the second of three is missing, the third
    // moves from position 2 to 1 and the copied index no longer fits. A complete copy keeps the
    // source's positions and its index.
    if (!complete) {
        indexInputs();
    }
}

void PackageGraphDesc::indexOutputs()
{
    buildIndex(outputIndex, outputs, [](const GraphOutputDesc& output) { return output.uid; });
}

void PackageGraphDesc::indexInputs()
{
    // Reads through each pointer, so the list must hold no null.
    buildIndex(inputIndex, inputs, [](InputDescBase* const& input) { return input->uid; });
}

std::uint64_t PackageGraphDesc::outputPosition(std::uint32_t uid) const
{
    // An absent uid yields the list's size, so callers can test the result with position < size.
    return findPosition(outputIndex, uid, outputs.size());
}

std::uint64_t PackageGraphDesc::inputPosition(std::uint32_t uid) const
{
    return findPosition(inputIndex, uid, inputs.size());
}

} // namespace Korvane
