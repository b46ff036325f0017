#include "framework/model/link_data.h"

#include "framework/model/relink_context.h"
#include "linker/linker.h"

#include <utility>

namespace Korvane::Details {

LinkData::~LinkData() = default;

const Text* LinkData::assemblyBytes() const { return nullptr; }

LinkDataAssembly::LinkDataAssembly(Text&& bytes) : bytes_(std::move(bytes)) {}

LinkDataAssembly::LinkDataAssembly(const void* bytes, std::uint64_t size)
{
    if (bytes != nullptr && size != 0) { // no pointer means no bytes, whatever size comes with it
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
