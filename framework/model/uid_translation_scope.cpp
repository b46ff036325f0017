/*
 * Builds sorted tables that pair each uid named by a stacking with its current uid, and looks uids
 * up in them by binary search. The constructor registers the scope with its relink context and the
 * destructor pops whichever scope is last, so scopes must end in the reverse order of their
 * creation.
 */
#include "framework/model/uid_translation_scope.h"

#include "framework/model/link_data_stacking.h"
#include "framework/model/relink_context.h"

#include <algorithm>

namespace Korvane::Details {

namespace {

void addEntry(UidTranslationScope::Table& table, std::uint32_t uid) { table.push_back({uid, uid}); }

void sortTable(UidTranslationScope::Table& table)
{
    std::sort(table.begin(), table.end(), [](const UidTranslationScope::Entry& a, const UidTranslationScope::Entry& b) {
        // Ascending keys are what the lower_bound in translateUid relies on. Repeated uids stay in
        // the table as separate entries.
        return a.key != b.key ? a.key < b.key : a.current < b.current;
    });
}

} // namespace

UidTranslationScope::UidTranslationScope(RelinkContext& context, const LinkDataStacking& source)
    : source_(&source), context_(&context)
{
    context.scopes.push_back(this);
    for (const LinkDataStacking::Connection& connection : source.connections()) {
        addEntry(inputTable_, connection.inputUid);
        addEntry(outputTable_, connection.outputUid);
    }
    for (std::uint32_t uid : source.extraOutputUids()) {
        addEntry(outputTable_, uid);
    }
    for (const LinkDataStacking::MergedInput& merged : source.mergedInputs()) {
        addEntry(inputTable_, merged.mergedUid);
    }
    sortTable(inputTable_);
    sortTable(outputTable_);
}

UidTranslationScope::~UidTranslationScope() { context_->scopes.pop_back(); }

std::uint64_t UidTranslationScope::translateUid(const Table& table, std::uint32_t uid) const
{
    auto it = std::lower_bound(table.begin(), table.end(), uid,
                               [](const Entry& entry, std::uint32_t key) { return entry.key < key; });
    // Bit 32 tells a hit from a miss: with the entry {7, 9}, uid 7 gives 0x100000009, while an
    // unknown uid 8 gives plain 8.
    return (it != table.end() && it->key == uid) ? ((std::uint64_t{1} << 32) | it->current) : uid;
}

} // namespace Korvane::Details
