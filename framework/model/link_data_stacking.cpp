#include "framework/model/link_data_stacking.h"

#include "framework/model/package_desc.h"
#include "framework/model/package_graph_desc.h"
#include "framework/model/relink_context.h"
#include "framework/model/uid_translation_scope.h"
#include "linker/linker.h"

#include <utility>

namespace Korvane::Details {

namespace {

std::shared_ptr<LinkData> packageLinkData(const PackageGraphDesc& graph)
{
    return graph.parentPackage != nullptr ? graph.parentPackage->linkData() : nullptr;
}

std::uint32_t low32(std::uint64_t translated) { return static_cast<std::uint32_t>(translated); }
bool found(std::uint64_t translated) { return (translated >> 32) != 0; }

} // namespace

LinkDataStacking::LinkDataStacking(const PackageGraphDesc& first, const PackageGraphDesc& second,
                                   Vector<Connection> connections)
    : connections_(std::move(connections)), first_(packageLinkData(first)), second_(packageLinkData(second))
{
}

bool LinkDataStacking::pushTo(RelinkContext& context)
{
    UidTranslationScope scope(context, *this);
    return pushBoth(context, scope);
}

bool LinkDataStacking::pushBoth(RelinkContext& context, UidTranslationScope& scope)
{
    if (!first_ || !first_->pushTo(context)) {
        return false;
    }
    // The kept inputs belong to the first graph: take the uids it ended up
    // with before the scope turns to the second graph.
    Vector<MergedInput> merged = mergedInputs_;
    for (MergedInput& pair : merged) {
        std::uint64_t translated = context.translateUid(false, pair.keptUid, true);
        if (found(translated)) {
            pair.keptUid = low32(translated);
        }
    }
    scope.markSecondStage();
    if (!second_ || !second_->pushTo(context)) {
        return false;
    }
    // Refused wires and merges leave the graphs unconnected; the link itself
    // stays usable, so their results are not checked.
    for (const Connection& connection : connections_) {
        linkSessionWire(context.session, low32(scope.translateUid(scope.inputTable(), connection.inputUid)),
                        low32(scope.translateUid(scope.outputTable(), connection.outputUid)));
    }
    for (const MergedInput& pair : merged) {
        linkSessionMergeInputs(context.session, pair.keptUid,
                               low32(scope.translateUid(scope.inputTable(), pair.mergedUid)));
    }
    return true;
}

} // namespace Korvane::Details
