// Pushes two assemblies made from arbitrary bytes into a session for the
// bytecode CPU engine (platform 27), wires, merges and derives between
// whatever uids were read, and builds: finalize, duplicate elimination and
// the layout table then run over malformed assemblies too. A binary the
// build hands out must read back through the stand-in engine's reader, and
// its cache map through the cache map reader.
//
// Input: u16 length of the first assembly, its bytes, then the second
// assembly's bytes.
#include "fuzz/fuzz_assembly.h"
#include "linker/base/aligned_bytes.h"
#include "linker/link_session.h"
#include "linker/linker.h"
#include "linker/workspace/link_workspace.h"
#include "platform/engine/cache_map_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

constexpr std::uint32_t kPlatform = 27;

// A 4-byte aligned copy, as the assembly reader wants it.
AlignedBytes imageOf(const std::uint8_t* data, std::size_t size)
{
    AlignedBytes image;
    image.resize(size);
    if (size != 0 && image.size() == size) {
        std::memcpy(image.data(), data, size);
    }
    return image;
}

void request(LinkSession* session)
{
    LinkWorkspace* workspace = session->workspace();
    if (workspace == nullptr || workspace->assemblies().size() < 2) {
        return;
    }
    const AssemblyRecord& first = *workspace->assemblies()[0];
    const AssemblyRecord& second = *workspace->assemblies()[1];
    if (!first.outputUids.empty() && !second.inputs.empty()) {
        linkSessionWire(session, second.inputs[0].uid, first.outputUids[0]);
    }
    if (first.inputs.size() > 1) {
        linkSessionMergeInputs(session, first.inputs[0].uid, first.inputs[1].uid);
    }
    if (!second.outputUids.empty()) {
        OutputDerivation derivation;
        derivation.sourceOutputUid = second.outputUids[0];
        derivation.format = 3;
        derivation.width = 64;
        derivation.height = 16;
        std::uint32_t uid = 0;
        linkSessionDeriveOutput(session, &uid, &derivation);
    }
}

void check(LinkSession* session, const void* binary, std::uint64_t size)
{
    // A node link that names no earlier node of its graph goes to the
    // graph's first node, so a first node with a link depends on itself;
    // the stand-in engine refuses that, and the linker writes it as the
    // assembly says. Every other fault of the binary is one.
    FuzzAssembly::requireReadableBinary(binary, size, StandInEngine::ReadError::DependencyNotEarlier);
    const void* map = nullptr;
    std::uint64_t mapSize = 0;
    const std::uint32_t result = linkSessionMakeCacheMap(session, &map, &mapSize, nullptr);
    if (result == LinkResult::kOk) {
        StandInEngine::CacheMapView mapView;
        if (!StandInEngine::CacheMapReader::read(std::span(static_cast<const std::uint8_t*>(map), mapSize), mapView)
                 .ok()) {
            std::abort();
        }
    } else if (result != LinkResult::kNoLayoutTable) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::size_t split = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    const AlignedBytes first = imageOf(data + 2, split);
    const AlignedBytes second = imageOf(data + 2 + split, size - 2 - split);

    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    linkerSetupCreate(&setup, 0x10003, kPlatform);
    linkSessionCreate(&session, setup);
    for (const AlignedBytes* image : {&first, &second}) {
        if (!image->empty()) {
            LinkSourceDesc source;
            source.pointer = image->data();
            source.size = image->size();
            source.callerTag = image == &first ? 0x51u : 0x52u;
            linkSessionAddSource(session, &source);
        }
    }
    request(session);
    const void* binary = nullptr;
    std::uint64_t binarySize = 0;
    const std::uint32_t built = linkSessionBuild(session, &binary, &binarySize);
    if (built == LinkResult::kOk) {
        if (binary == nullptr) {
            std::abort();
        }
        check(session, binary, binarySize);
    } else if (built != LinkResult::kNothingToBuild && built != LinkResult::kBuildFailed) {
        std::abort();
    }
    linkSessionDestroy(session);
    linkerSetupDestroy(setup);
    return 0;
}
