// Link data of two graphs joined into one: the outputs of the first graph
// feed inputs of the second. Pushing it adds both graphs' link data to the
// session and then wires the connections and merges inputs, using the uids
// under which the linker finally keeps them (a uid translation scope follows
// the linker's renames while the two graphs are added).
#pragma once

#include "framework/model/link_data.h"

#include <cstdint>
#include <memory>

namespace Korvane {
class PackageGraphDesc;
}

namespace Korvane::Details {

class UidTranslationScope;

class LinkDataStacking final : public LinkData {
public:
    // Wires input `inputUid` of the second graph to output `outputUid` of the
    // first.
    struct Connection {
        std::uint32_t outputUid;
        std::uint32_t inputUid;
    };
    // Merges input `mergedUid` into input `keptUid`.
    struct MergedInput {
        std::uint32_t keptUid;
        std::uint32_t mergedUid;
    };
    // A uid known under another one, sorted by `from`.
    struct UidRename {
        std::uint32_t from;
        std::uint32_t to;
    };

    // Copies the connections and shares the link data of each graph's
    // package (none for a graph without package or link data).
    LinkDataStacking(const PackageGraphDesc& first, const PackageGraphDesc& second, Vector<Connection> connections);

    // Pushes the first graph, then the second, then wires every connection
    // and merges every merged input; false when either graph's link data is
    // missing or refused (nothing is wired then).
    bool pushTo(RelinkContext& context) override;

    const Vector<Connection>& connections() const { return connections_; }
    const Vector<MergedInput>& mergedInputs() const { return mergedInputs_; }
    const Vector<std::uint32_t>& extraOutputUids() const { return extraOutputUids_; }
    // The renames the uid translation scope follows; empty as constructed.
    const Vector<UidRename>& inputRenames() const { return inputRenames_; }
    const Vector<UidRename>& outputRenames() const { return outputRenames_; }
    const std::shared_ptr<LinkData>& first() const { return first_; }
    const std::shared_ptr<LinkData>& second() const { return second_; }

private:
    bool pushBoth(RelinkContext& context, UidTranslationScope& scope);

    Vector<Connection> connections_;
    Vector<MergedInput> mergedInputs_;
    Vector<std::uint32_t> extraOutputUids_;
    Vector<UidRename> inputRenames_;
    Vector<UidRename> outputRenames_;
    std::shared_ptr<LinkData> first_;
    std::shared_ptr<LinkData> second_;
};

} // namespace Korvane::Details
