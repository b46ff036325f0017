/*
 * Stores rendered images on disk and brings them back. Writing encodes the texture and saves it at
 * a path derived from the graph node's cache GUID and the output uid. Reading derives the same
 * path, measures the file against its own header, lets DecodeOutputCacheFile judge the bytes and
 * hands the texture to the map. The class holds no state, so a later read finds an image only
 * under the same GUID and uid.
 */
#include "plugin/core/output_cache.h"

#include "framework/model/output_instance.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/output_node.h"

#include <bitmap.h>
#include <maxapi.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace Zel::Max {

namespace {

constexpr int kGuidTextBuffer = 64;

template <class T>
T Get(const std::uint8_t* data, std::size_t at)
{
    // Copied rather than cast, as the count at offset 10 is not aligned for a 32-bit read. Nothing
    // is bounds-checked here.
    T value;
    std::memcpy(&value, data + at, sizeof value);
    return value;
}

// The cache GUID as text without its braces.
MSTR GuidTextWithoutBraces(const GUID& guid)
{
    OLECHAR text[kGuidTextBuffer] = {};
    StringFromGUID2(guid, text, kGuidTextBuffer);
    std::u16string braced(reinterpret_cast<const char16_t*>(text));
    // StringFromGUID2 yields 38 characters, so 36 remain. The length test keeps size() - 2 from
    // wrapping on a shorter text.
    return MSTR(braced.size() >= 2 ? braced.substr(1, braced.size() - 2) : braced);
}

MSTR DecimalText(std::uint32_t value)
{
    std::string digits = std::to_string(value);
    return MSTR(std::u16string(digits.begin(), digits.end()));
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

MSTR OutputCache::GetOutputCachePath(const Nodes::OutputNode& map) const
{
    MSTR root(GetCOREInterface()->GetDir(APP_IMAGE_DIR));
    root += MSTR(u"\\QuintariaCache\\");
    // CreateDirectoryW makes a single level, hence the root before the node folder. For a folder
    // that already exists the call merely returns FALSE.
    CreateDirectoryW(root.data(), nullptr);
    const Nodes::GraphNode* graphNode = map.GetGraphNode();
    MSTR folder = root + (graphNode != nullptr ? GuidTextWithoutBraces(graphNode->GetCacheID()) : MSTR()) + MSTR(u"\\");
    CreateDirectoryW(folder.data(), nullptr);
    const std::uint32_t uid = map.GetOutputInstance() != nullptr ? map.GetOutputUID() : 0;
    return folder + DecimalText(uid) + MSTR(u".quintariacache");
}

bool OutputCache::OutputCacheExists(const Korvane::OutputInstance* output, MSTR* path) const
{
    const Nodes::OutputNode* map = Nodes::OutputNodeFromOutputInstance(output);
    if (map == nullptr) {
        return false;
    }
    MSTR file = GetOutputCachePath(*map);
    // ReadOutputCache relies on this: it passes an empty text and opens the path it gets back.
    if (path != nullptr && path->isNull()) {
        *path = file;
    }
    return BMMIsFile(file.data()) == TRUE;
}

void OutputCache::WriteOutputCache(Nodes::OutputNode& map, const Korvane::EngineTextureDescription& texture) const
{
    Nodes::GraphNode* graphNode = map.GetGraphNode();
    if (graphNode == nullptr || map.GetOutputInstance() == nullptr) {
        return;
    }
    // Must come before GetOutputCachePath, which takes the folder name from GetCacheID.
    graphNode->CommitCacheID();
    const std::vector<std::uint8_t> bytes = EncodeOutputCacheFile(texture);
    if (bytes.empty()) {
        return;
    }
    const MSTR path = GetOutputCachePath(map);
    File file(_wfopen(path.data(), u"wb"));
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    }
}

bool OutputCache::ReadOutputCache(Nodes::OutputNode& map) const
{
    MSTR path;
    if (!OutputCacheExists(map.GetOutputInstance(), &path)) {
        return false;
    }
    File file(_wfopen(path.data(), u"rb"));
    if (file == nullptr) {
        return false;
    }
    // Only as many bytes as the file holds are read, and at most the
    // header and the pixel count the size rule allows.
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return false;
    }
    const long size = std::ftell(file.get());
    // ftell reports failure as -1; compared as a signed long, that is refused here as too small.
    if (size < long(kOutputCacheHeaderSize) || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return false;
    }
    std::uint8_t header[kOutputCacheHeaderSize];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
        return false;
    }
    const std::uint64_t expected = ComputeImageByteSize(Get<std::uint16_t>(header, 4), Get<std::uint16_t>(header, 6),
                                                        Get<std::uint8_t>(header, 8));
    // Checked before the buffer is allocated, so a header cannot ask for more memory than the file
    // has bytes. For 1024 x 1024 in format 0x00 the count must be 4194304 and the file at least
    // 4194318 bytes long.
    if (std::uint64_t(Get<std::uint32_t>(header, 10)) != expected ||
        std::uint64_t(size) - kOutputCacheHeaderSize < expected) {
        return false;
    }
    std::vector<std::uint8_t> bytes(kOutputCacheHeaderSize + std::size_t(expected));
    std::memcpy(bytes.data(), header, sizeof header);
    const std::size_t read = std::fread(bytes.data() + kOutputCacheHeaderSize, 1, std::size_t(expected), file.get());
    file.reset();
    OutputCacheRecord record;
    // A short read makes the passed size too small, which the decoder refuses. It also tests the
    // version, the format and zero dimensions, none of which were tested above.
    if (!DecodeOutputCacheFile(bytes.data(), kOutputCacheHeaderSize + read, record)) {
        return false;
    }
    map.CopyRenderResultToBitmap(record.texture, false);
    return true;
}

OutputCache* GetOutputCache()
{
    static OutputCache cache;
    return &cache;
}

} // namespace Zel::Max
