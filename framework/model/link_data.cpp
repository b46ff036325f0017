#include "framework/model/link_data.h"

#include "framework/model/relink_context.h"
#include "linker/linker.h"

#include <utility>

namespace Korvane::Details {

namespace {

// The heap hands out blocks of this size or more on huge-page boundaries
// and offers their whole huge pages to the kernel as such.
constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;

} // namespace

LinkData::~LinkData() = default;

const Text* LinkData::assemblyBytes() const { return nullptr; }

LinkDataAssembly::LinkDataAssembly(Text&& bytes) : bytes_(std::move(bytes)) {}

LinkDataAssembly::LinkDataAssembly(const void* bytes, std::uint64_t size)
{
    if (bytes != nullptr && size != 0) { // no pointer means no bytes, whatever size comes with it
        const std::uint64_t tail = size % kHugePage;
        if (size >= kHugePage && tail >= kHugePage / 2) {
            // The copy writes the whole block at once. The part past the
            // last whole huge page would fault once per 4 KiB; when it is
            // at least half a huge page, the block is sized in whole huge
            // pages instead, so that it faults once, and less than half a
            // huge page stays unused.
            bytes_.reserve(static_cast<std::size_t>(size - tail + kHugePage - 1));
        }
        bytes_.assign(static_cast<const char*>(bytes), size);
    }
}

bool LinkDataAssembly::pushTo(RelinkContext& context)
{
    LinkSourceDesc source;
    source.kind = LINK_SOURCE_MEMORY;
    source.pointer = bytes_.data(); // never null, also for no bytes
    source.size = bytes_.size();
    source.callerTag = context.graphStateUid;
    return linkSessionAddSource(context.session, &source) == LinkResult::kOk;
}

} // namespace Korvane::Details
