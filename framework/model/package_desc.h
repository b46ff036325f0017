// One loaded package: its graph descriptions, the description XML they were
// read from, the package's link data for the renderer, the assembly format
// version, the embedded icons and resources, and the number of graph
// instances made from its graphs that are still alive.
//
// This type holds the package's state and the live count that graph
// instances keep; building a package from archive bytes or from stored
// assembly bytes and text, and parsing the description, are the package
// reader's, which fills these fields.
#pragma once

#include "framework/model/aligned_allocator.h"
#include "framework/model/package_graph_desc.h"

#include <cstdint>
#include <memory>

namespace Korvane {

namespace Details {
class LinkData;
}

class PackageDesc {
public:
    using Bytes = Vector<std::uint8_t>;

    PackageDesc() = default;
    PackageDesc(const PackageDesc&) = delete;
    PackageDesc& operator=(const PackageDesc&) = delete;
    virtual ~PackageDesc();

    const Vector<PackageGraphDesc>& graphDescs() const { return graphs_; }
    const Text& xmlText() const { return descriptionText_; }
    std::uint64_t liveGraphInstances() const { return liveGraphInstances_; }

    // Kept by every graph instance made from one of this package's graphs:
    // raised by its constructor, lowered by its destructor.
    void noteGraphInstanceCreated() { ++liveGraphInstances_; }
    void noteGraphInstanceDestroyed()
    {
        if (liveGraphInstances_ != 0) {
            --liveGraphInstances_;
        }
    }

protected:
    // The "asmuid" attribute of the description's root element.
    std::uint32_t assemblyUid_ = 0;
    // Description order; each points back to this package.
    Vector<PackageGraphDesc> graphs_;
    // The UTF-8 XML text of the package description.
    Text descriptionText_;
    // The assembly bytes for the renderer's link session; null when none.
    std::shared_ptr<Details::LinkData> linkData_;
    std::uint64_t liveGraphInstances_ = 0;
    // The package-level XMP block.
    Text xmpText_;
    std::uint32_t assemblyFormatVersion_ = 0;
    // Icons and resources by their entry name (relative path).
    Map<WideText, Bytes> icons_;
    Map<WideText, Bytes> resources_;
};

} // namespace Korvane
