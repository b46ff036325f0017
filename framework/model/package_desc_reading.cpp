// Building a package description: from archive bytes through a linker
// session that hands the archive's contents back, from stored assembly bytes
// and description text, or from another description; then the description
// text is parsed and image formats are fitted to the caller's policy.
#include "framework/model/package_desc.h"

#include "framework/base/text_conversion.h"
#include "framework/model/archive_contents.h"
#include "framework/model/graph_instance.h"
#include "framework/model/link_data.h"
#include "linker/linker.h"

#include <cstring>
#include <new>
#include <utility>

namespace Korvane {

namespace {

// The linker interface version and platform of the package-reading session.
constexpr std::uint32_t kReadingApiVersion = 0x10003;
constexpr std::uint32_t kReadingPlatform = 0;

constexpr std::u16string_view kResourceScheme = u"qntar://";

// Owns the setup and session of one package reading.
class ReadingSession {
public:
    // Leaves session() null when either creation step fails; the caller tests that instead of an
    // error code. The callbacks are set on the setup before the session is made from it.
    ReadingSession()
    {
        if (linkerSetupCreate(&setup_, kReadingApiVersion, kReadingPlatform) != LinkResult::kOk || setup_ == nullptr) {
            setup_ = nullptr;
            return;
        }
        linkerSetupSetCallback(setup_, LINKER_CB_DESCRIPTION, &Details::onArchiveDescription);
        linkerSetupSetCallback(setup_, LINKER_CB_ASSEMBLY, &Details::onArchiveAssembly);
        linkerSetupSetCallback(setup_, LINKER_CB_RESOURCE_PATH, &Details::onArchiveResource);
        if (linkSessionCreate(&session_, setup_) != LinkResult::kOk) {
            session_ = nullptr;
            return;
        }
        // The session never builds: it keeps one assembly, the last, instead of all.
        linkSessionReadPackagesOnly(session_, 1);
    }
    ~ReadingSession()
    {
        // The session was created from the setup, so it is destroyed first. Either may be null
        // after a failed creation.
        if (session_ != nullptr) {
            linkSessionDestroy(session_);
        }
        if (setup_ != nullptr) {
            linkerSetupDestroy(setup_);
        }
    }
    // A copy would destroy the same two handles a second time.
    ReadingSession(const ReadingSession&) = delete;
    ReadingSession& operator=(const ReadingSession&) = delete;

    LinkSession* session() const { return session_; }

private:
    LinkerSetup* setup_ = nullptr;
    LinkSession* session_ = nullptr;
};

// Reads bytes 6 and 7 as a little-endian 16-bit number: 0x02 followed by 0x01 gives 0x0102, which
// is 258. Null or fewer than 8 bytes give 0.
std::uint32_t formatVersionOf(const void* bytes, std::uint64_t size)
{
    if (bytes == nullptr || size < 8) {
        return 0;
    }
    const auto* at = static_cast<const std::uint8_t*>(bytes) + 6;
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8);
}

// The policy's mipmap count for a described one.
std::uint32_t fittedMipmaps(std::uint32_t described, std::uint32_t mipmapMode)
{
    // For 9 described levels, mode 0 keeps 9, mode 2 gives 1 and every other mode gives 0.
    switch (mipmapMode) {
    case 0: return described;
    case 2: return 1;
    default: return 0;
    }
}

void fitOutput(GraphOutputDesc& output, const PixelFormatPolicy& policy)
{
    if (!output.isImage()) {
        output.formatChanged = false;
        return;
    }
    auto format = static_cast<std::uint32_t>(output.pixelFormat);
    Details::fitPixelFormat(format, policy.allowedFamilies);
    std::uint32_t mipmaps = fittedMipmaps(output.mipmapCount, policy.mipmapMode);
    // Compared before the two assignments below, which overwrite the described values; afterwards
    // the change could no longer be seen.
    output.formatChanged = format != static_cast<std::uint32_t>(output.pixelFormat) || mipmaps != output.mipmapCount;
    output.pixelFormat = static_cast<std::int32_t>(format);
    output.mipmapCount = mipmaps;
}

} // namespace

// Parses the text again instead of copying the graphs, because each graph description points back
// to its own package and the source's outputs are already fitted to a policy that may differ. The
// live instance count starts at 0.
PackageDesc::PackageDesc(const PackageDesc& source, const PixelFormatPolicy& policy)
    : descriptionText_(source.descriptionText_),
      linkData_(source.linkData_),
      assemblyFormatVersion_(source.assemblyFormatVersion_),
      icons_(source.icons_),
      resources_(source.resources_)
{
    if (!source.graphs_.empty()) {
        parseDescription(policy);
    }
}

PackageDesc::PackageDesc(const void* archiveBytes, std::uint64_t size, const PixelFormatPolicy& policy)
{
    if (archiveBytes == nullptr) {
        return;
    }
    readArchive([archiveBytes, size](LinkSession* session) { return linkSessionAddBuffer(session, archiveBytes, size); },
                policy);
}

PackageDesc::PackageDesc(const char16_t* archivePath, const PixelFormatPolicy& policy)
{
    if (archivePath == nullptr) {
        return;
    }
    readArchive([archivePath](LinkSession* session) { return linkSessionAddFileW(session, archivePath); }, policy);
}

// Shared by the two archive constructors, which differ only in the call that adds the source.
template <class AddSource>
void PackageDesc::readArchive(AddSource addSource, const PixelFormatPolicy& policy)
{
    // Declared outside the inner block so that it outlives the session, which holds its address as
    // user data.
    Details::ArchiveContents contents;
    {
        ReadingSession reading;
        if (reading.session() == nullptr) {
            return;
        }
        // Has to come before the source is added, since the contents are expected to be filled as
        // soon as that call returns.
        linkSessionSetUserData(reading.session(), &contents);
        if (addSource(reading.session()) == LinkResult::kOk) {
            // The borrowed assembly lives as long as the session: copied here, once.
            linkData_ = Details::makeShared<Details::LinkDataAssembly>(contents.assembly, contents.assemblySize);
        }
        // Asked while the session still exists, and also when adding the source failed.
        linkSessionGetSourceVersion(reading.session(), &assemblyFormatVersion_);
    }
    // Without link data or a description text the icons and resources are dropped and no graph is
    // read; link data and a format version stored above remain.
    if (!linkData_ || contents.descriptionText.empty()) {
        return;
    }
    icons_ = std::move(contents.icons);
    resources_ = std::move(contents.resources);
    descriptionText_ = std::move(contents.descriptionText);
    parseDescription(policy);
}

// Null arguments are accepted: null text becomes an empty one, since a string cannot be built from
// a null pointer, and null bytes count as size 0 with format version 0.
PackageDesc::PackageDesc(const void* assemblyBytes, std::uint64_t size, const char* xmlText,
                         const PixelFormatPolicy& policy)
    : descriptionText_(xmlText != nullptr ? xmlText : ""),
      linkData_(Details::makeShared<Details::LinkDataAssembly>(assemblyBytes, assemblyBytes != nullptr ? size : 0)),
      assemblyFormatVersion_(formatVersionOf(assemblyBytes, size))
{
    parseDescription(policy);
}

const Text* PackageDesc::assemblyBytes() const { return linkData_ ? linkData_->assemblyBytes() : nullptr; }

bool PackageDesc::findResource(std::u16string_view url, Bytes& out) const
{
    if (url.size() > kResourceScheme.size() && url.starts_with(kResourceScheme)) {
        url.remove_prefix(kResourceScheme.size());
    }
    auto found = resources_.find(WideText(url));
    if (found == resources_.end()) {
        // On a miss, out keeps its earlier contents.
        return false;
    }
    out = found->second;
    return true;
}

bool PackageDesc::findResource(std::string_view utf8Url, Bytes& out) const
{
    // The converted text is a temporary that lives until the call returns, so the view of it stays
    // valid during the lookup.
    return findResource(std::u16string_view(Details::utf8ToWide(utf8Url)), out);
}

bool PackageDesc::findResource(const char* utf8Url, Bytes& out) const
{
    // A string view cannot be built from a null pointer, so null is looked up as an empty name.
    return findResource(std::string_view(utf8Url != nullptr ? utf8Url : ""), out);
}

void PackageDesc::parseDescription(const PixelFormatPolicy& policy)
{
    if (!parseXml(descriptionText_.c_str())) {
        // parseXml appends to graphs_ as it reads, so a refusal empties the list instead of
        // leaving whatever was already there.
        graphs_.clear();
        return;
    }
    for (PackageGraphDesc& graph : graphs_) {
        for (GraphOutputDesc& output : graph.outputs) {
            fitOutput(output, policy);
        }
    }
}

void makeGraphInstances(Vector<std::shared_ptr<GraphInstance>>& out, const PackageDesc& package)
{
    // The loop variable refers to the description stored in the package, so create receives that
    // one and not a local copy.
    for (const PackageGraphDesc& graph : package.graphDescs()) {
        out.push_back(GraphInstance::create(graph));
    }
}

} // namespace Korvane
