// One loaded package: its graph descriptions, the description XML they were
// read from, the package's link data for the renderer, the assembly format
// version, the embedded icons and resources, and the number of graph
// instances made from its graphs that are still alive.
//
// The constructors build it from archive bytes, from stored assembly bytes
// and text, or from another package (package_desc_reading.cpp); the
// description reader fills the graphs (package_desc_xml.cpp). Afterwards only
// the live count changes.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/package_graph_desc.h"
#include "framework/model/pixel_format_policy.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace Korvane {

class GraphInstance;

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

    // Package reading (package_desc_reading.cpp). Each constructor leaves a
    // usable description; a failure shows as a description without graphs.
    // Shares the source's link data and copies its text, format version,
    // icons and resources; parses the text only when the source has graphs.
    PackageDesc(const PackageDesc& source, const PixelFormatPolicy& policy);
    // From the bytes of a package archive, read through a linker session.
    PackageDesc(const void* archiveBytes, std::uint64_t size, const PixelFormatPolicy& policy);
    // From a package file (NUL-terminated UTF-16 path), read the same way but
    // walked from disk a window at a time, so the archive is never held whole.
    PackageDesc(const char16_t* archivePath, const PixelFormatPolicy& policy);
    // From stored assembly bytes (copied into new link data) and the
    // description text.
    PackageDesc(const void* assemblyBytes, std::uint64_t size, const char* xmlText, const PixelFormatPolicy& policy);

    std::uint32_t assemblyUid() const { return assemblyUid_; }
    const Text& xmpText() const { return xmpText_; }
    std::uint32_t assemblyFormatVersion() const { return assemblyFormatVersion_; }
    const Map<WideText, Bytes>& icons() const { return icons_; }
    const Map<WideText, Bytes>& resources() const { return resources_; }
    // The assembly bytes held by the link data; null without link data.
    const Text* assemblyBytes() const;
    // A new share of the link data; empty when the package has none.
    std::shared_ptr<Details::LinkData> linkData() const { return linkData_; }
    // Copies the resource at `url` (a "qntar://" prefix followed by more is
    // removed first) into `out`; false when there is no such resource.
    bool findResource(std::u16string_view url, Bytes& out) const;
    bool findResource(std::string_view utf8Url, Bytes& out) const;
    bool findResource(const char* utf8Url, Bytes& out) const;

    // Reads the description text into graph descriptions and fits every
    // image output's pixel format and mipmap count to the policy; when the
    // text is refused no graph description is left.
    void parseDescription(const PixelFormatPolicy& policy);
    // Appends one graph description per usable graph of the NUL-terminated
    // description text (package_desc_xml.cpp); false when the text is null,
    // not XML, or lacks the root, its "asmuid" or its "graphs".
    bool parseXml(const char* text);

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

private:
    // Runs a package-reading linker session over one source (addSource adds
    // it and answers the session's result) and keeps what it handed back.
    template <class AddSource>
    void readArchive(AddSource addSource, const PixelFormatPolicy& policy);
};

// Appends one new graph instance per graph description of the package, in
// order (out is not emptied first). An instance that cannot be allocated is
// appended as null, so positions still match the graphs.
void makeGraphInstances(Vector<std::shared_ptr<GraphInstance>>& out, const PackageDesc& package);

} // namespace Korvane
